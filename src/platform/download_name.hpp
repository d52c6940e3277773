// Where a download is saved: always in one folder, never over an existing
// entry, under a name derived from the server's suggestion. The suggestion
// is outside input, so it is made into a plain file name first.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tevani::platform {

// A single file name from a suggested one: path separators and control
// characters become "_", and an empty, "." or ".." name becomes "download".
std::string safe_file_name(std::string_view suggested);

// Splits at the first full stop: "report.final.pdf" -> {"report", ".final.pdf"}.
std::pair<std::string, std::string> split_file_name(std::string_view name);

// The destination for a download of `url` suggested as `suggested`, in
// `folder`: base + extension, then "base (1).ext", "base (2).ext", ... while
// `taken` says the candidate is in use.
std::filesystem::path download_destination(
    const std::filesystem::path& folder, std::string_view suggested, std::string_view url,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace tevani::platform
