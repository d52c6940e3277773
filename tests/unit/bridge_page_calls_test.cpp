/*
 * Compares, character by character, the JavaScript that the native side builds to run in the page.
 * The lower layer turns values into literals or array buffers, and the scripts for answers,
 * callbacks, events and console errors place such text into fixed calls. Since the result is
 * executed as code, the cases dwell on quotes, odd bytes, empty lists and the largest 32-bit ids.
 */
#include "bridge/page_calls.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tevani::bridge {
namespace {

using nlohmann::json;

struct Case {
  const char* name;
  std::string script;
  std::string expected;
};

// The scripts are already built when the table is passed in, so this loop only compares; the trace
// names the failing row.
void expect_scripts(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.script, c.expected);
  }
}

// Each quote and backslash in the text gains a backslash, so the string literal cannot end early.
// A byte that is not UTF-8 becomes U+FFFD, three bytes in the output. The script end tag is left
// as it is.
TEST(PageCalls, WritesValuesAsLiteralsThatPageTextCannotLeave) {
  expect_scripts({
      {"object", json_literal({{"a", 1}}), R"({"a":1})"},
      {"quotes and backslashes", json_literal("\"); alert(1); (\"\\"), R"("\"); alert(1); (\"\\")"},
      {"line breaks and control characters", json_literal("a\nb\x01"), R"("a\nb\u0001")"},
      {"script end tag stays text", json_literal("</script>"), R"("</script>")"},
      {"invalid UTF-8 is repaired", json_literal("a\xFF"), "\"a\xEF\xBF\xBD\""},
      {"null", json_literal(nullptr), "null"},
  });
}

// Bytes are written as decimal numbers in a typed array whose buffer is handed over. No bytes
// still give an empty buffer, not null.
TEST(PageCalls, WritesAnswerValuesAsJsonOrAnArrayBuffer) {
  expect_scripts({
      {"json", value_expression(json{{"width", 800}}), R"({"width":800})"},
      {"string", value_expression(json("x'y")), R"("x'y")"},
      {"bytes", value_expression(Bytes{0, 7, 255}), "new Uint8Array([0,7,255]).buffer"},
      {"no bytes", value_expression(Bytes{}), "new Uint8Array([]).buffer"},
  });
}

// answer_script inserts its second argument as finished JavaScript, so callers must pass it
// through a literal or value expression first; callback_script takes plain text and quotes it
// itself. Ids print as unsigned, so 4294967295 does not turn into -1. In the fetch, 12 travels as
// a header string, and callback 34 receives the fetched value.
TEST(PageCalls, AnswersAndFetchesByDecimalIds) {
  expect_scripts({
      {"answer", answer_script(4294967295u, "\"done\""),
       R"(window['__QUILL_BRIDGE__'].runCallback(4294967295, "done"))"},
      {"answer with bytes", answer_script(7, value_expression(Bytes{1})),
       "window['__QUILL_BRIDGE__'].runCallback(7, new Uint8Array([1]).buffer)"},
      {"fetch channel", fetch_channel_script(12, 34),
       R"(window['__QUILL_BRIDGE__'].invoke("plugin:__QUILL_CHANNEL__|fetch", null, )"
       R"({headers: {"Quill-Channel-Id": "12"}}).then((value) => )"
       R"(window['__QUILL_BRIDGE__'].runCallback(34, value)))"},
      {"callback", callback_script(9, "menu-1"),
       R"((function () { const bridge = window['__QUILL_BRIDGE__']; )"
       R"(bridge && bridge.runCallback(9, "menu-1") })())"},
      {"callback with a hostile id", callback_script(0, "\"); x(\""),
       R"((function () { const bridge = window['__QUILL_BRIDGE__']; )"
       R"(bridge && bridge.runCallback(0, "\"); x(\"") })())"},
  });
}

TEST(PageCalls, KeepsTheListenerRegistryAndDispatchesEvents) {
  expect_scripts({
      {"add", add_listener_script("quill://resize", 3, {{"kind", "Any"}}, 41),
       R"((function () { const all = window['__internal_unstable_listeners_object_id__'] || )"
       R"((window['__internal_unstable_listeners_object_id__'] = {}); const listeners = )"
       R"(all["quill://resize"] || (all["quill://resize"] = {}); listeners[3] = )"
       R"({target: {"kind":"Any"}, handlerId: 41}; })())"},
      {"add with a null target", add_listener_script("e", 1, nullptr, 2),
       R"((function () { const all = window['__internal_unstable_listeners_object_id__'] || )"
       R"((window['__internal_unstable_listeners_object_id__'] = {}); const listeners = )"
       R"(all["e"] || (all["e"] = {}); listeners[1] = {target: null, handlerId: 2}; })())"},
      {"remove", remove_listener_script("a-b", 5),
       R"(window['__QUILL_EVENT_SUPPORT__'] && )"
       R"(window['__QUILL_EVENT_SUPPORT__'].unregisterListener("a-b", 5))"},
      {"dispatch", dispatch_event_script("saved", {{"id", "\"x\""}}, {2, 4294967295u}),
       R"((function () { const fn = window['__internal_unstable_listeners_function_id__']; )"
       R"(fn && fn({event: "saved", payload: {"id":"\"x\""}}, [2,4294967295]) })())"},
      {"dispatch without payload", dispatch_event_script("quill://blur", nullptr, {}),
       R"((function () { const fn = window['__internal_unstable_listeners_function_id__']; )"
       R"(fn && fn({event: "quill://blur", payload: null}, []) })())"},
  });
}

// The message goes in as a quoted literal too, so the quotes around cmd arrive escaped.
TEST(PageCalls, ReportsUnreadableMessagesInTheConsole) {
  expect_scripts({
      {"plain", console_error_script("message must be a JSON object"),
       R"(console.error("message must be a JSON object"))"},
      {"quoted", console_error_script(R"(message member "cmd" is missing)"),
       R"(console.error("message member \"cmd\" is missing"))"},
  });
}

}  // namespace
}  // namespace tevani::bridge
