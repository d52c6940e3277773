#include "update/installer.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace tevani::update {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PackageRecognitionTest, ByTheFirstBytesAndTheLeastSize) {
  const std::string deb = "!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n";
  const std::string rpm = std::string("\xED\xAB\xEE\xDB", 4) + std::string(93, 'x');
  const std::string gzip = "\x1F\x8B\x08";
  struct Case {
    const char* name;
    std::string bytes;
    bool debian, redhat, gzipped;
  } cases[] = {
      {"Debian", deb, true, false, false},
      {"DebianCutShort", deb.substr(0, 20), false, false, false},
      {"PlainArArchive", "!<arch>\nother-member          ", false, false, false},
      {"Rpm", rpm, false, true, false},
      {"RpmOneByteShort", rpm.substr(0, 96), false, false, false},
      {"Gzip", gzip, false, false, true},
      {"GzipOtherMethod", "\x1F\x8B\x07", false, false, false},
      {"Elf", "\x7F" "ELF\x02\x01\x01", false, false, false},
      {"Empty", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_debian_package(bytes_of(c.bytes)), c.debian);
    EXPECT_EQ(is_rpm_package(bytes_of(c.bytes)), c.redhat);
    EXPECT_EQ(is_gzip(bytes_of(c.bytes)), c.gzipped);
  }
}

TEST(PackageRecognitionTest, AWrongKindIsRefusedBeforeAnythingRuns) {
  const std::string elf = "\x7F" "ELF not a package";
  EXPECT_EQ(install_package(bytes_of(elf), PackageKind::deb, "/nonexistent/tevani").error().message,
            "invalid updater binary format");
  EXPECT_EQ(install_package(bytes_of(elf), PackageKind::rpm, "/nonexistent/tevani").error().message,
            "invalid updater binary format");
}

}  // namespace
}  // namespace tevani::update
