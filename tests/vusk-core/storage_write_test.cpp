/*
 * Tests atomic writes, temporary files and the workspace write lock; leftovers scans a single
 * folder, not recursively, for names with the .vusk- or .tmp prefix after each case. Helper
 * programs from the build run as child processes: one rewrites a file and is killed at a random
 * moment, another holds the lock, and each reports over a pipe when it has reached that point. The
 * lock tests cover waiting on another process and timing out, exclusion between threads, one queue
 * per workspace and a fresh generation on each mutation.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "storage_fixture.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/mutation_generation.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkspace;

class AtomicWrites : public TempWorkspace {
 protected:
  std::vector<std::string> leftovers(const fs::path& dir) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".vusk-") || name.starts_with(".tmp")) found.push_back(name);
    }
    return found;
  }
};

TEST_F(AtomicWrites, create_missing_folders_and_leave_no_temporary_file) {
  ASSERT_TRUE(write_workspace_text(root_, "a/b/board.md", "# Olá\n"));
  EXPECT_EQ(get("a/b/board.md"), "# Olá\n");
  ASSERT_TRUE(write_workspace_text(root_, "a/b/board.md", "segunda"));
  EXPECT_EQ(get("a/b/board.md"), "segunda");
  EXPECT_TRUE(leftovers(root_ / "a/b").empty());
}

TEST_F(AtomicWrites, refuse_the_root_in_every_form) {
  // Every form that names the root, and "/" as an absolute path, is refused with the caller's
  // text.
  for (std::string path : {"", ".", "./", "a/..", "/"}) {
    auto written = write_workspace_text(root_, path, "x");
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(testing::sentence(written.error()), "caminho inválido: " + path);
  }
  EXPECT_TRUE(leftovers(root_).empty());
  // The base above the root is scanned too, so no temporary file was made beside the workspace.
  EXPECT_TRUE(leftovers(base_).empty());
}

TEST_F(AtomicWrites, text_cap_keeps_the_old_file) {
  put("big.md", "velho");
  // One byte over the cap is refused and the old content stays; dropping that byte makes a write
  // of exactly the cap succeed.
  std::string text(kWorkspaceFileCap + 1, 'x');
  auto refused = write_workspace_text(root_, "big.md", text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(testing::sentence(refused.error()), "arquivo grande demais: big.md");
  EXPECT_EQ(get("big.md"), "velho");
  text.pop_back();
  ASSERT_TRUE(write_workspace_text(root_, "big.md", text));
  EXPECT_EQ(fs::file_size(root_ / "big.md"), kWorkspaceFileCap);
}

TEST_F(AtomicWrites, a_failed_move_leaves_the_target_and_no_temporary_file) {
  fs::create_directories(root_ / "pasta/dentro");  // a non-empty folder cannot be replaced by a file
  auto failed = write_workspace_text(root_, "pasta", "x");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, WorkspaceError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(root_ / "pasta/dentro"));
  EXPECT_TRUE(leftovers(root_).empty());
}

TEST_F(AtomicWrites, never_write_through_a_dangling_link_that_leads_outside) {
  // Both links dangle into a folder that does not exist; outside staying absent shows neither
  // write created anything there.
  fs::create_symlink(outside() / "escaped.md", root_ / "trap.md");
  fs::create_symlink(outside() / "dir", root_ / "trapdir");
  EXPECT_FALSE(write_workspace_text(root_, "trap.md", "x"));
  EXPECT_FALSE(write_workspace_text(root_, "trapdir/x.md", "x"));
  EXPECT_FALSE(fs::exists(outside()));
}

TEST_F(AtomicWrites, removing_a_file_twice_succeeds_and_a_folder_is_kept) {
  put("x.md", "x");
  EXPECT_TRUE(remove_workspace_file(root_, "x.md"));
  // Removing a file that is already gone still succeeds.
  EXPECT_TRUE(remove_workspace_file(root_, "x.md"));
  EXPECT_FALSE(fs::exists(root_ / "x.md"));
  fs::create_directories(root_ / "dir");
  auto folder = remove_workspace_file(root_, "dir");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, WorkspaceError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

TEST_F(AtomicWrites, temporary_names_use_six_letters_and_digits) {
  const std::string name = random_temp_name(".vusk-");
  // The six-character prefix plus six letters and digits makes 12.
  ASSERT_EQ(name.size(), 12u);
  for (char c : name.substr(6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
}

TEST_F(AtomicWrites, a_temporary_file_goes_when_dropped_or_moved_over_unless_kept) {
  fs::path kept;
  {
    auto dropped = create_temp_file(root_, ".tmp", 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write_all(as_bytes_span("abc")));
    EXPECT_EQ(dropped->size().value_or(0), 3u);
    // The 0600 mode asked for leaves only owner read and write.
    EXPECT_EQ(fs::status(dropped->path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto replaced = create_temp_file(root_, ".tmp");
    ASSERT_TRUE(replaced);
    const fs::path first = replaced->path();
    *replaced = std::move(*dropped);  // the file it held goes at once
    EXPECT_FALSE(fs::exists(first));
    auto keeper = create_temp_file(root_, ".tmp");
    ASSERT_TRUE(keeper);
    kept = keeper->path();
    // keep() lets the file outlive its object, so after the block only this one is left among the
    // temporaries.
    keeper->close();
    keeper->keep();
  }
  EXPECT_EQ(leftovers(root_), std::vector<std::string>{kept.filename().string()});
}

// Runs a helper program from the test build; its stdout is returned through `out`.
pid_t spawn_helper(const std::string& name, std::vector<std::string> args, int& out) {
  int pipe_fds[2];
  // Both ends are close-on-exec; in the child dup2 makes a stdout copy without that flag, so only
  // stdout survives execv.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const std::string program = std::string(VUSK_BINARY_DIR) + "/test-helpers/" + name;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    // args is taken by value so its strings can give non-const char pointers; argv starts with the
    // program path and ends with the null pointer execv needs.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent keeps only the read end, so reads reach end of file once the child's write end
  // closes.
  out = pipe_fds[0];
  return pid;
}

// Reads one byte at a time up to a newline or end of file and returns the line without it; it
// never reads past the newline, so later output stays in the pipe.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

TEST_F(AtomicWrites, a_writer_killed_at_any_moment_leaves_old_or_new_content) {
  ASSERT_TRUE(write_workspace_text(root_, "notes/board.md", std::string(256 * 1024, 'a')));
  // A fixed seed makes the kill delays, each under 20 ms, the same on every run.
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    int out = -1;
    const pid_t pid = spawn_helper("rewrite_workspace_file", {root_.string(), "notes/board.md"}, out);
    ASSERT_GT(pid, 0);
    // Waiting for "writing" makes the kill land after the helper has started writing, not before
    // it launched.
    ASSERT_EQ(read_line(out), "writing");
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20'000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    const std::string content = get("notes/board.md");
    ASSERT_EQ(content.size(), 256u * 1024) << "round " << round;
    // Either the complete old all-'a' content or the complete new all-'b' content, never a mix.
    EXPECT_TRUE(content == std::string(content.size(), 'a') || content == std::string(content.size(), 'b'));
  }
  // Our own later write leaves no temporary file of its own behind.
  const auto before = leftovers(root_ / "notes");
  ASSERT_TRUE(write_workspace_text(root_, "notes/board.md", "fim"));
  EXPECT_EQ(leftovers(root_ / "notes"), before);
  EXPECT_EQ(get("notes/board.md"), "fim");
}

class WriteLock : public AtomicWrites {};

TEST_F(WriteLock, creates_its_file_and_keeps_existing_content) {
  {
    auto lock = lock_workspace_for_write(root_);
    ASSERT_TRUE(lock) << debug_workspace_error(lock.error());
    EXPECT_TRUE(lock->held());
  }
  // The lock file stays after release, and taking the lock again does not change what is written
  // in it.
  EXPECT_TRUE(fs::is_regular_file(root_ / ".vusk/mcp.lock"));
  put(".vusk/mcp.lock", "agente");
  EXPECT_TRUE(lock_workspace_for_write(root_));
  EXPECT_EQ(get(".vusk/mcp.lock"), "agente");
}

TEST_F(WriteLock, another_process_holding_it_makes_us_give_up_after_about_a_second) {
  int out = -1;
  const pid_t pid = spawn_helper("hold_workspace_lock", {root_.string(), "-"}, out);
  // The helper prints "locked" once it holds the lock; this test kills it at the end.
  ASSERT_EQ(read_line(out), "locked");
  const auto start = std::chrono::steady_clock::now();
  auto lock = begin_workspace_mutation(root_);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(lock);
  EXPECT_EQ(testing::sentence(lock.error()),
            "erro de E/S: O workspace está ocupado com outra gravação. Tente novamente.");
  EXPECT_TRUE(is_workspace_busy(lock.error()));
  // The wait before giving up lasts at least 900 ms.
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  // A refused mutation must not create the generation file.
  EXPECT_FALSE(fs::exists(root_ / ".vusk/mutation-generation")) << "no generation without the lock";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(out);
}

TEST_F(WriteLock, a_holder_that_lets_go_in_time_lets_us_through) {
  int out = -1;
  // Holding for "300" ends in time, so begin_workspace_mutation waits and then gets through.
  const pid_t pid = spawn_helper("hold_workspace_lock", {root_.string(), "300"}, out);
  ASSERT_EQ(read_line(out), "locked");
  auto lock = begin_workspace_mutation(root_);
  EXPECT_TRUE(lock) << debug_workspace_error(lock.error());
  ::waitpid(pid, nullptr, 0);
  ::close(out);
}

TEST_F(WriteLock, two_holders_in_one_process_exclude_each_other) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  auto worker = [&] {
    for (int i = 0; i < 10; ++i) {
      auto lock = begin_workspace_mutation(root_);
      ASSERT_TRUE(lock) << debug_workspace_error(lock.error());
      // fetch_add returns the count before this thread entered; anything other than 0 means
      // another holder was inside at the same time.
      if (inside.fetch_add(1) != 0) overlapped = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      inside.fetch_sub(1);
    }
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();
  EXPECT_FALSE(overlapped);
  // Not re-entrant: a second take while the first is held times out like any other.
  auto first = lock_workspace_for_write(root_);
  ASSERT_TRUE(first);
  EXPECT_FALSE(lock_workspace_for_write(root_));
}

// Holders of one process queue for the file among themselves: eight of them still exclude each other, none is
// sent away busy, and a lock held on one workspace does not hold up another.
TEST_F(WriteLock, holders_of_one_process_take_turns_per_workspace) {
  std::atomic<int> inside{0}, refused{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto lock = lock_workspace_for_write(root_);
        if (!lock) {
          ++refused;
          continue;
        }
        if (inside.fetch_add(1) != 0) overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inside.fetch_sub(1);
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  // No thread gives up: each waits its turn in the queue rather than being refused as busy.
  EXPECT_EQ(refused.load(), 0);
  // Another workspace has a queue of its own.
  auto held = lock_workspace_for_write(root_);
  ASSERT_TRUE(held);
  const fs::path other = root_ / "outro";
  fs::create_directories(other);
  EXPECT_TRUE(lock_workspace_for_write(other));
}

TEST_F(WriteLock, every_mutation_draws_a_fresh_generation) {
  std::optional<MutationGeneration> previous;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(begin_workspace_mutation(root_));
    // The generation file is 16 bytes after every mutation.
    EXPECT_EQ(fs::file_size(root_ / ".vusk/mutation-generation"), 16u);
    auto now = read_mutation_generation(root_).value();
    ASSERT_TRUE(now);
    // On the first round previous is empty, so any drawn generation differs.
    EXPECT_NE(now, previous);
    previous = now;
  }
  // Drawing the generations leaves no temporary file in .vusk.
  EXPECT_TRUE(leftovers(root_ / ".vusk").empty());
}

}  // namespace
}  // namespace vusk
