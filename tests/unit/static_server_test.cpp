/*
 * Builds a small site in the temporary folder and checks which file StaticServer::resolve picks
 * for a request path, or that it refuses the path.
 */
#include "static_server.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tevani::devserver {
namespace {

TEST(StaticServer, ResolvesPagesAndRefusesPathsOutsideTheRoot) {
  const auto root = std::filesystem::temp_directory_path() / "tevani-static-server-test";
  // The folder name is fixed, so remains of an earlier run that stopped half-way are cleared
  // first.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "capture");
  // This folder stays empty, so /notes has to lead to notes.html and not to an index page.
  std::filesystem::create_directories(root / "notes");
  for (const char* file : {"index.html", "capture/index.html", "notes.html", "style.css"})
    std::ofstream(root / file) << "x";
  // The file really exists outside the root, so a refusal is due to the path and not to a missing
  // file.
  std::ofstream(root.parent_path() / "tevani-secret.txt") << "secret";

  struct Case {
    const char* path;
    const char* expected;  // relative to the root; nullptr: refused
  } cases[] = {
      {"/", "index.html"},
      {"/capture", "capture/index.html"},
      {"/capture/", "capture/index.html"},
      {"/notes", "notes.html"},
      {"/style.css", "style.css"},
      {"/missing", nullptr},
      {"/../tevani-secret.txt", nullptr},
      {"/capture/../../tevani-secret.txt", nullptr},
      {"relative", nullptr},
  };
  for (const Case& c : cases) {
    auto found = StaticServer::resolve(root, c.path);
    if (c.expected == nullptr) {
      EXPECT_FALSE(found) << c.path;
    } else {
      ASSERT_TRUE(found) << c.path;
      // Both sides are made canonical, so a link in the temporary folder's own path cannot make
      // equal files look different.
      EXPECT_EQ(std::filesystem::weakly_canonical(*found),
                std::filesystem::weakly_canonical(root / c.expected))
          << c.path;
    }
  }
  std::filesystem::remove_all(root);
  std::filesystem::remove(root.parent_path() / "tevani-secret.txt");
}

}  // namespace
}  // namespace tevani::devserver
