/*
 * Checks how the program's own file is chosen: the AppImage when the executable runs from inside
 * that image's mount, otherwise the executable itself. The inputs are passed in as plain values,
 * so neither the environment nor the disk is touched.
 */
#include <gtest/gtest.h>

#include "base/process.hpp"

namespace tevani::base {
namespace {

TEST(ProgramFileTest, AnAppImageOnlyWhenTheProgramRunsInsideItsMountedImage) {
  const std::string image = "/home/u/Apps/Tevani.AppImage";
  const std::string mount = "/tmp/.mount_TevaniAb12";
  const std::string inside = mount + "/usr/bin/tevani";
  // appimage and appdir are optional because either may be unset, and regular says whether the
  // image path is a regular file. The mount must contain the executable as a folder:
  // /tmp/.mount_TevaniAb12x/usr/bin/tevani begins with the mount's text but lies outside it. A
  // mount of "/" is refused too, as it would contain any program.
  struct Case {
    const char* name;
    std::optional<std::string> appimage, appdir;
    std::string executable;
    bool regular;
    std::string expected;
  } cases[] = {
      {"RunFromTheImage", image, mount, inside, true, image},
      {"MountWithATrailingSlash", image, mount + "/", inside, true, image},
      {"NotSetAtAll", std::nullopt, std::nullopt, "/usr/bin/tevani", false, "/usr/bin/tevani"},
      // Inherited by a packaged build started from another AppImage's program.
      {"StrayWithoutAMount", image, std::nullopt, "/usr/bin/tevani", true, "/usr/bin/tevani"},
      {"StrayWithAnotherImagesMount", "/opt/Other.AppImage", "/tmp/.mount_OtherXy9",
       "/usr/bin/tevani", true, "/usr/bin/tevani"},
      {"MountNameIsOnlyAPrefix", image, mount, mount + "x/usr/bin/tevani", true,
       mount + "x/usr/bin/tevani"},
      {"MountIsTheRootFolder", image, "/", "/usr/bin/tevani", true, "/usr/bin/tevani"},
      {"MountIsTheExecutableItself", image, inside, inside, true, inside},
      {"NotARegularFile", "/dev/null", mount, inside, false, inside},
      {"RelativePath", "Tevani.AppImage", mount, inside, true, inside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chosen = choose_program_file({c.appimage, c.appdir, c.executable, c.regular});
    EXPECT_EQ(chosen.path, c.expected);
    // Comparing with image works because no refused case expects that path, so the flag must be
    // true exactly where the image was chosen.
    EXPECT_EQ(chosen.appimage, c.expected == image);
  }
}

}  // namespace
}  // namespace tevani::base
