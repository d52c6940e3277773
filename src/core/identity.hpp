// The product's identity. Every per-user directory is named after the
// identifier, so changing it moves the user's settings, state and storage.
#pragma once

namespace tevani::core {

inline constexpr const char* product_name = "Tevani";
inline constexpr const char* identifier = "app.thequill.desktop";

inline constexpr const char* package_name = "tevani";
inline constexpr const char* package_description =
    "Tevani, the note-taking app, on the Linux desktop";
inline constexpr const char* package_authors = "Tevani developers";

}  // namespace tevani::core
