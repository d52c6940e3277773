// Reading a command's arguments: the members of the JSON object a page sent.
// Every command family reads through these, so a missing member and a member
// of the wrong type are refused alike, with "<name> must be <what>".
// A member that is absent, or arguments that are not an object, read as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace tevani::bridge {

// The member of that name; null when it is absent or `object` is not an object.
const nlohmann::json& member(const nlohmann::json& object, std::string_view name);

base::Result<std::string> string_argument(const nlohmann::json& value, std::string_view name);
// Null reads as nothing; anything else must be a string.
base::Result<std::optional<std::string>> optional_string_argument(const nlohmann::json& value,
                                                                  std::string_view name);
base::Result<bool> bool_argument(const nlohmann::json& value, std::string_view name);
// An unsigned integer; `what` names it in the error ("an unsigned integer" by default).
base::Result<std::uint64_t> unsigned_argument(const nlohmann::json& value, std::string_view name,
                                              std::string_view what = "an unsigned integer");
// An id the shell handed out (a resource, a listener, a callback): an
// unsigned integer, of which the low 32 bits count.
base::Result<std::uint32_t> id_argument(const nlohmann::json& value, std::string_view name,
                                        std::string_view what = "a resource id");
// An array of numbers from 0 to 255.
base::Result<std::vector<unsigned char>> bytes_argument(const nlohmann::json& value,
                                                        std::string_view name);
// An array of strings.
base::Result<std::vector<std::string>> strings_argument(const nlohmann::json& value,
                                                        std::string_view name);

// The error "<name> must be <what>", for checks the readers above do not make.
base::Error must_be(std::string_view name, std::string_view what);

}  // namespace tevani::bridge
