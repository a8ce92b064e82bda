/*
 * Tests resolve_workspace_path, which turns a caller's text into a path under the root or refuses
 * it with an invalid-path error carrying that text unchanged, together with the display and
 * comparison helpers. Empty and dot names and backslash separators are accepted; absolute, drive,
 * parent-step, stream and NUL forms are refused, and links are judged by where they lead.
 */
#include <gtest/gtest.h>

#include "storage_fixture.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkspace;

class PathResolution : public TempWorkspace {};

TEST_F(PathResolution, accepts_plain_names_and_joins_them_under_the_root) {
  struct Case {
    std::string path;
    fs::path expected;  // relative to the root
  };
  // Empty and dot-only inputs resolve to the root itself; doubled slashes and "." parts fall away;
  // "..." and "a..b" are plain names, not parent steps.
  const Case cases[] = {
      {"", ""},
      {".", ""},
      {"./", ""},
      {"a//./b/c/", "a/b/c"},
      {"a\\b\\c.md", "a/b/c.md"},
      {"...", "..."},
      {"a..b", "a..b"},
      {"nome com espaços/board.md", "nome com espaços/board.md"},
      {"ideias/日本語/Ωmega.md", "ideias/日本語/Ωmega.md"},
      {"trailing.", "trailing."},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_workspace_path(root_, c.path);
    ASSERT_TRUE(resolved) << c.path << ": " << debug_workspace_error(resolved.error());
    EXPECT_TRUE(same_path_components(*resolved, root_ / c.expected)) << c.path << " -> " << *resolved;
  }
}

TEST_F(PathResolution, refuses_escapes_with_the_callers_text_unchanged) {
  const std::string cases[] = {
      "/etc/passwd",  "\\a",         "\\\\server\\share",    "//x", "C:\\x", "C:x", "a/../b", "..",
      "a\\..\\..\\b", "nota:stream", std::string("a\0b", 3),
  };
  for (const auto& path : cases) {
    auto resolved = resolve_workspace_path(root_, path);
    ASSERT_FALSE(resolved) << path;
    EXPECT_EQ(testing::sentence(resolved.error()), "caminho inválido: " + path);
  }
}

TEST_F(PathResolution, judges_links_by_where_they_lead_even_when_the_target_is_missing) {
  fs::create_directories(outside());
  fs::create_directories(root_ / "inner");
  fs::create_directory_symlink(outside(), root_ / "link");
  fs::create_directory_symlink(root_ / "inner", root_ / "good");
  fs::create_symlink(outside() / "missing.md", root_ / "dangling-out");
  fs::create_symlink(outside() / "nodir" / "x", root_ / "dangling-deep");
  // A relative dangling target, taken from the link's own folder, stays inside and is accepted.
  fs::create_symlink("inner/missing.md", root_ / "dangling-in");

  for (std::string refused :
       {"link", "link/x.md", "link/new/deeper.md", "dangling-out", "dangling-deep", "dangling-deep/more"}) {
    auto resolved = resolve_workspace_path(root_, refused);
    ASSERT_FALSE(resolved) << refused;
    EXPECT_EQ(testing::sentence(resolved.error()), "caminho inválido: " + refused);
  }
  for (std::string accepted : {"good", "good/x.md", "good/new/deeper.md", "dangling-in"})
    EXPECT_TRUE(resolve_workspace_path(root_, accepted)) << accepted;
}

TEST_F(PathResolution, a_deleted_root_still_resolves_well_formed_paths) {
  fs::remove_all(root_);
  // Resolution succeeds although the root folder is gone.
  EXPECT_TRUE(resolve_workspace_path(root_, "a/b.md"));
}

TEST(DisplayPath, replaces_invalid_utf8_and_keeps_everything_else) {
  EXPECT_EQ(display_path("/home/ana/Documentos/Brask Loft"), "/home/ana/Documentos/Brask Loft");
  EXPECT_EQ(display_path(std::string("/tmp/a\xff"
                                     "b")),
            "/tmp/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("ok\xE2\x82"), "ok\xEF\xBF\xBD");
}

TEST(PathComparison, compares_name_by_name) {
  EXPECT_TRUE(same_path_components("/a//b/", "/a/b"));
  EXPECT_FALSE(same_path_components("/a/b", "/a/B"));
  EXPECT_TRUE(path_is_under("/w/root/x", "/w/root"));
  // Names are compared whole, so "/w/rootx" is not under "/w/root", while a path counts as under
  // itself.
  EXPECT_FALSE(path_is_under("/w/rootx", "/w/root"));
  EXPECT_TRUE(path_is_under("/w/root", "/w/root"));
}

}  // namespace
}  // namespace vusk
