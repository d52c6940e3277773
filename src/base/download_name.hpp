// Where a download is saved: always in one folder, never over an existing
// entry, under a name derived from the server's suggestion. The suggestion
// is outside input, so it is made into a plain file name first.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tevani::base {

// The longest name a download gets, in bytes: the 255 that Linux file
// systems take, less the ".wkdownload" that the web engine appends to the
// name while it writes the file.
inline constexpr std::size_t max_download_name_bytes = 255 - 11;

// A single file name from a suggested one, made as a browser makes it: path
// separators, control characters and bytes that are not UTF-8 become "_",
// invisible format characters (direction overrides, zero-width characters,
// the byte order mark, the soft hyphen...) are dropped, full stops and spaces
// are trimmed from both ends (so no name is hidden), and the name is cut to
// max_download_name_bytes at a character boundary, keeping its last
// extension. A name that ends up empty becomes "download".
std::string safe_file_name(std::string_view suggested);

// Splits at the first full stop: "report.final.pdf" -> {"report", ".final.pdf"}.
std::pair<std::string, std::string> split_file_name(std::string_view name);

// The destination for a download of `url` suggested as `suggested`, in
// `folder`: base + extension, then "base (1).ext", "base (2).ext", ... while
// `taken` says the candidate is in use. No candidate is longer than
// max_download_name_bytes: when the counter does not fit, it goes before the
// last extension and the text before it is shortened.
std::filesystem::path download_destination(
    const std::filesystem::path& folder, std::string_view suggested, std::string_view url,
    const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace tevani::base
