/*
 * Pins how call arguments in JSON are turned into typed values, and the exact error text when they
 * are not of the wanted type. A lookup first yields the named member or null, and a typed reader
 * then accepts or refuses that value, so a missing argument and a null one are treated alike. The
 * reader tests are tables of deferred reads: as_json brings the different result types to one, and
 * expect_reads runs each row and compares its value or its error.
 */
#include "bridge/arguments.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tevani::bridge {
namespace {

using nlohmann::json;

// A null that was sent cannot be told from a member that is absent. Arguments that are no object
// give null too and do not throw, even the array that holds the text "a".
TEST(Arguments, AMemberIsNullWhenAbsentOrTheArgumentsAreNoObject) {
  struct Case {
    const char* name;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"present", {{"a", 1}}, 1},
      {"present and null", {{"a", nullptr}}, nullptr},
      {"absent", {{"b", 1}}, nullptr},
      {"arguments null", nullptr, nullptr},
      {"arguments an array", json::array({"a"}), nullptr},
      {"arguments a string", "a", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(member(c.args, "a"), c.expected);
  }
}

// One reader applied to one value: the value it read as JSON, or its error.
struct ReadCase {
  const char* name;
  // Deferred so that the read runs inside the row's trace. The lambdas may capture by reference,
  // as the table is used up before the captured locals go away.
  std::function<base::Result<json>()> read;
  // A JSON null here is a successful read, as for a missing optional string; it is not the same as
  // nullopt.
  std::optional<json> value;  // nullopt: refused with `error`
  // Compared only when `value` is nullopt; rows that succeed leave it empty.
  std::string error;
};

template <class T>
base::Result<json> as_json(const base::Result<T>& read) {
  if (!read) return std::unexpected(read.error());
  // An optional string has three outcomes: the error handled above, a string, and no string, which
  // becomes JSON null. It takes two dereferences, one for the result and one for the optional.
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return *read ? json(**read) : json(nullptr);
  } else {
    return json(*read);
  }
}

// Must return void, since the ASSERT macros leave the function with a bare return. A row with the
// wrong outcome therefore ends the table, while a wrong value or message lets the next rows run.
void expect_reads(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.read();
    if (c.value) {
      ASSERT_TRUE(read) << read.error().message;
      // JSON numbers compare by value across signed and unsigned, so a literal 7 in the table
      // matches an unsigned 7 that was read.
      EXPECT_EQ(*read, *c.value);
    } else {
      ASSERT_FALSE(read) << read->dump();
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

// The name given to the reader serves the message alone and may differ from the member looked up:
// "none" is absent, reads as null, and is reported as "path must be a string". The value
// 4294967297 is 2^32 + 1, which would come back as 1 if it were cut to 32 bits. A last argument,
// where given, replaces the words after "must be".
TEST(Arguments, TypedReadersRefuseOtherTypesNamingTheArgument) {
  // Parsed, as calls arrive: a number without sign or fraction reads as unsigned.
  const json args = json::parse(R"({"text": "hello", "empty": "", "flag": true, "count": 7,
                                    "negative": -1, "fraction": 1.5, "number": 3,
                                    "big": 4294967297})");
  const auto of = [&](const char* name) -> const json& { return member(args, name); };
  expect_reads({
      {"string", [&] { return as_json(string_argument(of("text"), "text")); }, "hello", ""},
      {"empty string", [&] { return as_json(string_argument(of("empty"), "empty")); }, "", ""},
      {"string missing", [&] { return as_json(string_argument(of("none"), "path")); }, std::nullopt,
       "path must be a string"},
      {"string given a number", [&] { return as_json(string_argument(of("count"), "count")); },
       std::nullopt, "count must be a string"},
      {"optional string", [&] { return as_json(optional_string_argument(of("text"), "t")); },
       "hello", ""},
      {"optional string missing",
       [&] { return as_json(optional_string_argument(of("none"), "title")); }, nullptr, ""},
      {"optional string given a boolean",
       [&] { return as_json(optional_string_argument(of("flag"), "title")); }, std::nullopt,
       "title must be a string"},
      {"boolean", [&] { return as_json(bool_argument(of("flag"), "flag")); }, true, ""},
      {"boolean missing", [&] { return as_json(bool_argument(of("none"), "visible")); },
       std::nullopt, "visible must be a boolean"},
      {"boolean given a string", [&] { return as_json(bool_argument(of("text"), "checked")); },
       std::nullopt, "checked must be a boolean"},
      {"unsigned", [&] { return as_json(unsigned_argument(of("count"), "position")); }, 7, ""},
      {"unsigned beyond 32 bits", [&] { return as_json(unsigned_argument(of("big"), "position")); },
       4294967297u, ""},
      {"unsigned given a negative",
       [&] { return as_json(unsigned_argument(of("negative"), "position")); }, std::nullopt,
       "position must be an unsigned integer"},
      {"unsigned given a fraction",
       [&] { return as_json(unsigned_argument(of("fraction"), "directory")); }, std::nullopt,
       "directory must be an unsigned integer"},
      {"unsigned with its own description",
       [&] { return as_json(unsigned_argument(of("text"), "width", "a width")); }, std::nullopt,
       "width must be a width"},
      {"id", [&] { return as_json(id_argument(of("number"), "rid")); }, 3, ""},
      {"id missing", [&] { return as_json(id_argument(of("none"), "rid")); }, std::nullopt,
       "rid must be a resource id"},
      {"id given a string", [&] { return as_json(id_argument(of("text"), "item")); }, std::nullopt,
       "item must be a resource id"},
      {"id with its own description",
       [&] { return as_json(id_argument(of("negative"), "icon", "an image resource id")); },
       std::nullopt, "icon must be an image resource id"},
  });
}

// Braces and parentheses differ here: json("abc") is a string, but json{"1"} is an array of one
// string. One bad element refuses the whole array, and the message names the argument, not the
// element. The range must be checked before narrowing: 4294967297 has 1 in its low eight bits and
// would otherwise pass as the byte 1. An empty array is a valid value.
TEST(Arguments, ReadsArraysOfBytesAndStrings) {
  expect_reads({
      {"bytes", [] { return as_json(bytes_argument(json::parse("[0, 128, 255]"), "rgba")); },
       json{0, 128, 255}, ""},
      {"no bytes", [] { return as_json(bytes_argument(json::array(), "rgba")); }, json::array(),
       ""},
      {"bytes not an array", [] { return as_json(bytes_argument(json("abc"), "bytes")); },
       std::nullopt, "bytes must be an array of bytes"},
      {"bytes null", [] { return as_json(bytes_argument(json(nullptr), "bytes")); }, std::nullopt,
       "bytes must be an array of bytes"},
      {"byte over 255", [] { return as_json(bytes_argument(json::parse("[1, 256]"), "rgba")); },
       std::nullopt, "rgba must be an array of bytes"},
      {"byte far over 255, whatever its low bits",
       [] { return as_json(bytes_argument(json{4294967297u}, "rgba")); }, std::nullopt,
       "rgba must be an array of bytes"},
      {"negative byte", [] { return as_json(bytes_argument(json{-1}, "rgba")); }, std::nullopt,
       "rgba must be an array of bytes"},
      {"byte given as text", [] { return as_json(bytes_argument(json{"1"}, "rgba")); },
       std::nullopt, "rgba must be an array of bytes"},
      {"strings", [] { return as_json(strings_argument(json{"a", ""}, "paths")); }, json{"a", ""},
       ""},
      {"strings not an array", [] { return as_json(strings_argument(json("a"), "paths")); },
       std::nullopt, "paths must be an array of strings"},
      {"strings with a number", [] { return as_json(strings_argument(json{"a", 1}, "paths")); },
       std::nullopt, "paths must be an array of strings"},
  });
}

// The readers' messages have this same form: name, "must be", description.
TEST(Arguments, DescribesAFailedCheck) {
  EXPECT_EQ(must_be("rgba", "an array of bytes").message, "rgba must be an array of bytes");
}

}  // namespace
}  // namespace tevani::bridge
