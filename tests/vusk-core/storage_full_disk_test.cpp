// The storage commands on a full file system: a small tmpfs mounted for the test (root only; skipped
// elsewhere), filled to its last page.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "storage_fixture.hpp"
#include "vusk/storage/file_commands.hpp"
#include "vusk/storage/mutation_generation.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkspace;

class FullDisk : public TempWorkspace {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    TempWorkspace::SetUp();
    // The tmpfs is mounted over the base folder itself, so the workspace and the folder beside it
    // both live on the 512 KiB file system; when mounting fails the test is skipped before
    // anything is filled.
    if (::mount("tmpfs", base_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k") != 0)
      GTEST_SKIP() << "tmpfs cannot be mounted here";
    mounted_ = true;
    fs::create_directories(root_ / "ideias");
    put("board.md", "# Meu canvas\n");
    put("ideias/board.md", "# Ideias\n");
    put("log.txt", "primeira linha\n");
    put(".trash/1-velha/board.md", "velha");
    ASSERT_TRUE(begin_workspace_mutation(root_));  // the generation exists, as after any earlier change
    fill();
  }
  void TearDown() override {
    // MNT_DETACH detaches the mount even while something still has a file open on it, so
    // remove_all then works on the folder underneath.
    if (mounted_) ::umount2(base_.c_str(), MNT_DETACH);
    TempWorkspace::TearDown();
  }

  // Writes until the file system refuses a single byte more.
  void fill() {
    unique_fd fd(::open((root_ / "video.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd);
    std::vector<char> block(4096, 'v');
    // Whole 4096-byte blocks first, then single bytes, so the last partial page is used up too;
    // each loop ends on the first write that returns 0 or -1.
    while (::write(fd.get(), block.data(), block.size()) > 0) {
    }
    while (::write(fd.get(), block.data(), 1) > 0) {
    }
    // The last failed write must have been refused for lack of space, not for any other error.
    ASSERT_EQ(errno, ENOSPC);
  }

  // Both value() calls throw if reading fails or no generation is stored, which fails the test at
  // that point.
  MutationGeneration generation() const { return read_mutation_generation(root_).value().value(); }

  bool mounted_ = false;
};

TEST_F(FullDisk, changes_that_free_or_move_still_work_and_draw_a_new_generation) {
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> change;
    const char* gone;
  };
  const std::vector<Case> cases = {
      {"rename", [](const fs::path& r) { return fs_rename_blocking(r, "ideias", "planos").has_value(); },
       "ideias"},
      {"trash", [](const fs::path& r) { return fs_trash_blocking(r, "planos").has_value(); }, "planos"},
      {"purge", [](const fs::path& r) { return fs_purge_trash_blocking(r, ".trash/1-velha").has_value(); },
       ".trash/1-velha"},
      {"remove", [](const fs::path& r) { return fs_remove_file_blocking(r, "video.bin").has_value(); },
       "video.bin"},
  };
  // The cases share one disk and run in order: the rename creates "planos", which the trash case
  // then moves, and the filler video.bin stays until the last case removes it.
  for (const auto& c : cases) {
    const MutationGeneration before = generation();
    ASSERT_TRUE(c.change(root_)) << c.what;
    EXPECT_FALSE(fs::exists(root_ / c.gone)) << c.what;
    EXPECT_NE(generation(), before) << c.what;
    EXPECT_EQ(fs::file_size(root_ / ".vusk/mutation-generation"), 16u) << c.what;
  }
  EXPECT_EQ(get("board.md"), "# Meu canvas\n");
}

TEST_F(FullDisk, a_failed_append_leaves_the_log_as_it_was) {
  // 300 KiB cannot fit on the filled 512 KiB file system, so every append must fail.
  const std::string line(300 * 1024, 'x');
  struct Case {
    const char* path;
    bool existed;
  };
  for (const Case c : {Case{"log.txt", true}, Case{"novo.log", false}, Case{"logs/novo.log", false}}) {
    const std::string before = c.existed ? get(c.path) : std::string();
    auto appended = fs_append_text_blocking(root_, c.path, line);
    ASSERT_FALSE(appended) << c.path;
    EXPECT_EQ(testing::sentence(appended.error()),
              "erro de E/S: Não há espaço livre no dispositivo (os error 28)")
        << c.path;
    // A path that did not exist before still does not exist after the failed append.
    EXPECT_EQ(fs::exists(root_ / c.path), c.existed) << c.path;
    if (c.existed) {
      EXPECT_EQ(get(c.path), before) << c.path;
    }
  }
}

}  // namespace
}  // namespace vusk
