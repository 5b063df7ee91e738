/*
 * Exercises the path helpers on real files. canonical_without_links must accept a plain path,
 * refuse a symbolic link whether it is the last component or a directory above it, and report a
 * missing path with the system error. resource_dir_for maps an executable inside a bundle's
 * Contents/MacOS to the sibling Resources directory, and any other executable to its own
 * directory. current_exe must name this test binary.
 */
#include "webshell/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using webshell::testing::TempDir;

TEST(CanonicalWithoutLinks, AcceptsPlainPath) {
  TempDir tmp("ws-paths-");
  fs::create_directories(tmp.path() / "app");
  std::ofstream(tmp.path() / "app" / "exe") << "x";
  // Canonicalizing first means that any link in the temporary directory's own path is resolved
  // before the helper sees it.
  auto real = fs::canonical(tmp.path());
  auto result = webshell::canonical_without_links(real / "app" / "exe");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result.value(), real / "app" / "exe");
}

TEST(CanonicalWithoutLinks, RefusesLinkInOrAbovePath) {
  TempDir tmp("ws-paths-");
  auto real = fs::canonical(tmp.path());
  fs::create_directories(real / "app");
  std::ofstream(real / "app" / "exe") << "x";
  fs::create_directory_symlink(real / "app", real / "linkdir");
  fs::create_symlink(real / "app" / "exe", real / "app" / "linkexe");

  // The first path has a link as a directory above the file, and the second has a link as the last
  // component.
  for (const fs::path& p : {real / "linkdir" / "exe", real / "app" / "linkexe"}) {
    auto result = webshell::canonical_without_links(p);
    ASSERT_FALSE(result.ok()) << p;
    EXPECT_NE(result.error().message().find("symbolic link"), std::string::npos);
  }
}

TEST(CanonicalWithoutLinks, MissingPathIsOsError) {
  auto result = webshell::canonical_without_links("/nonexistent-ws-dir/exe");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().os_code(), ENOENT);
  EXPECT_EQ(result.error().message(), "No such file or directory (os error 2)");
}

TEST(ResourceDir, BundleUsesContentsResources) {
  TempDir tmp("ws-paths-");
  auto real = fs::canonical(tmp.path());
  fs::create_directories(real / "K.app/Contents/MacOS");
  fs::create_directories(real / "K.app/Contents/Resources");
  // Only the bundle's directories are created; there is no executable file at this path.
  auto result = webshell::resource_dir_for(real / "K.app/Contents/MacOS/kelvra-desk");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), real / "K.app/Contents/Resources");
}

TEST(ResourceDir, OutsideBundleUsesExecutableDirectory) {
  // Nothing at this path exists on disk, and the result is simply the parent directory.
  auto result = webshell::resource_dir_for("/opt/kelvra/kelvra-desk");
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), fs::path("/opt/kelvra"));
}

TEST(CurrentExe, IsThisTestBinary) {
  auto exe = webshell::current_exe();
  ASSERT_TRUE(exe.ok());
  // This holds only while the build names the test target this way.
  EXPECT_EQ(exe->filename(), "webshell_paths_test");
  EXPECT_EQ(webshell::current_exe_dir().value(), exe->parent_path());
}

}  // namespace
