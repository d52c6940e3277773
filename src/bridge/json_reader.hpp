// A quick reader of JSON texts for the bridge. The general JSON library reads
// long strings a character at a time, which made reading a 1 MiB argument the
// largest part of a large call; this one reads them at memory speed.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tevani::bridge {

// The value of `text`, read as the general library reads it (non-negative
// integers unsigned, the last of repeated keys kept); nothing when this
// reader refuses the text or reads a number differently, so that the caller
// reads it the slow way with the same result and error text as ever.
std::optional<nlohmann::json> read_json_quickly(std::string_view text);

}  // namespace tevani::bridge
