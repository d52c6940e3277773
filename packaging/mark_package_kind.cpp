// Records how an installed executable was packaged: overwrites the kind in
// its package-kind marker. mark_package_kind EXECUTABLE KIND
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mark_package_kind EXECUTABLE appimage|deb|rpm|unknown\n");
    return 2;
  }
  const std::string kind = argv[2];
  if (kind != "appimage" && kind != "deb" && kind != "rpm" && kind != "unknown") {
    std::fprintf(stderr, "mark_package_kind: unknown kind %s\n", kind.c_str());
    return 2;
  }
  std::string binary;
  {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "mark_package_kind: cannot read %s\n", argv[1]);
      return 1;
    }
    binary.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  // The marker as the build leaves it: the prefix, a kind and a NUL, in a
  // 48-byte field (see src/update/package_kind.cpp).
  const std::string prefix = "TEVANI-PACKAGE-KIND:";
  std::size_t found = std::string::npos;
  for (std::size_t at = binary.find(prefix); at != std::string::npos;
       at = binary.find(prefix, at + 1)) {
    const std::size_t end = binary.find('\0', at);
    if (end != std::string::npos && end - at > prefix.size()) {
      found = at;
      break;
    }
  }
  if (found == std::string::npos) {
    std::fprintf(stderr, "mark_package_kind: no package-kind marker in %s\n", argv[1]);
    return 1;
  }
  std::string field = prefix + kind;
  field.resize(48 - 1, '\0');
  binary.replace(found, field.size(), field);
  std::fstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(found));
  out.write(field.data(), static_cast<std::streamsize>(field.size()));
  return out ? 0 : 1;
}
