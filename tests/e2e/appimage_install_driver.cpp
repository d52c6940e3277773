// Installs a package over a program file with the shell's own replacement
// code, as an AppImage build does when it quits with an update pending; the
// fault test kills it at random moments.
//   appimage_install_driver PACKAGE PROGRAM
// Prints "ready" once the package is in memory, right before the install.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "update/installer.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PACKAGE PROGRAM\n", argv[0]);
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> package{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  auto installed =
      tevani::update::install_package(package, tevani::update::PackageKind::appimage, argv[2]);
  if (!installed) {
    std::fprintf(stdout, "failed: %s\n", installed.error().message.c_str());
    return 1;
  }
  std::fputs("done\n", stdout);
  return 0;
}
