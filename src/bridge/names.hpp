// Names that the shell shares with the hosted application's bridge library.
// They are a contract: each is defined here once, injected into the page
// scripts from here, and documented in docs/bridge-protocol.md.
#pragma once

namespace tevani::bridge::names {

// Page-side objects.
inline constexpr const char* bridge_object = "__QUILL_BRIDGE__";
inline constexpr const char* shell_flag = "isQuillShell";
inline constexpr const char* event_support = "__QUILL_EVENT_SUPPORT__";
inline constexpr const char* pattern_property = "__QUILL_PATTERN__";
inline constexpr const char* drag_region_attribute = "data-quill-drag-region";
inline constexpr const char* listeners_object = "__internal_unstable_listeners_object_id__";
inline constexpr const char* listeners_function = "__internal_unstable_listeners_function_id__";

// The "ipc" transport.
inline constexpr const char* scheme = "ipc";
inline constexpr const char* message_handler = "ipc";
inline constexpr const char* callback_header = "Quill-Callback";
inline constexpr const char* error_header = "Quill-Error";
inline constexpr const char* invoke_key_header = "Quill-Invoke-Key";
inline constexpr const char* response_header = "Quill-Response";
inline constexpr const char* channel_header = "Quill-Channel-Id";
inline constexpr const char* invoke_key_field = "__QUILL_INVOKE_KEY__";
inline constexpr const char* serialize_hook = "__QUILL_TO_BRIDGE__";
inline constexpr const char* channel_fetch_command = "plugin:__QUILL_CHANNEL__|fetch";
// The shell's own: the transport takes it away before any page script runs.
inline constexpr const char* scheme_gate_function = "__tevani_scheme_gate__";

// Commands and events.
inline constexpr const char* version_command = "quill_version";  // of the app family
inline constexpr const char* window_event_prefix = "quill://";
inline constexpr const char* console_name = "quill bridge";

}  // namespace tevani::bridge::names
