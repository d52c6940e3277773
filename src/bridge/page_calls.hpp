// The scripts the shell runs in a page to reach its bridge: answering a call,
// fetching a parked answer, keeping the page's listener registry in step and
// dispatching events. Pure text: values go in as JSON literals, so no page
// data can break out of them, and ids are written in decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/wire.hpp"

namespace tevani::bridge {

// A JSON value as a script literal; invalid UTF-8 in strings becomes U+FFFD
// rather than failing.
std::string json_literal(const nlohmann::json& value);

// An answer's value as a script expression: its JSON, or an ArrayBuffer of its bytes.
std::string value_expression(const Value& value);

// Calls the page's callback `id` with a value given as a script expression.
std::string answer_script(std::uint32_t id, std::string_view value_expression);

// Fetches a parked answer over the channel-fetch command, then calls the
// page's callback `id` with what it gets.
std::string fetch_channel_script(std::uint32_t channel, std::uint32_t id);

// Calls a callback that the page registered, when its bridge is still there.
std::string callback_script(std::uint32_t handler, const nlohmann::json& value);

// Adds listener `id` of `event` to the page's registry.
std::string add_listener_script(std::string_view event, std::uint32_t id,
                                const nlohmann::json& target, std::uint32_t handler);

// Removes listener `id` of `event` from the page's registry.
std::string remove_listener_script(std::string_view event, std::uint32_t id);

// Delivers an event with its payload to the page's listeners with these ids.
std::string dispatch_event_script(std::string_view event, const nlohmann::json& payload,
                                  const std::vector<std::uint32_t>& listeners);

// Reports in the page's console why its message could not be read.
std::string console_error_script(std::string_view text);

}  // namespace tevani::bridge
