/*
 * Exercises the router's commands that move or delete workspace entries: trashing, purging the
 * trash, removing, renaming and copying, together with the workspace lock that the guarded ones
 * take. MoveCommands opens the temporary workspace before each test and offers the current Unix
 * second, which trash entry names start with, so a test can predict names and retry when the clock
 * turns over between calls. The last test forks a helper process that holds the lock and checks
 * that every locked command gives up with a busy sentence and leaves the files and the generation
 * untouched.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MoveCommands : public testing::RouterWorkspace {
 protected:
  void SetUp() override {
    RouterWorkspace::SetUp();
    open_root();
  }
  // Seconds since the Unix epoch as decimal text, for comparing with the prefix of trash entry
  // names.
  static std::string now_seconds() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }
};

TEST_F(MoveCommands, trash_names_entries_by_second_and_counter) {
  // Three trashings of a.md inside one clock second; retried if the second turns over meanwhile.
  for (int attempt = 0; attempt < 50; ++attempt) {  // a loaded machine may straddle a second several times
    // Each attempt starts from an empty trash, so the first entry again takes the bare name.
    fs::remove_all(root_ / ".trash");
    const std::string before = now_seconds();
    std::vector<json> answers;
    for (const char* folder : {"notes", "outros", "mais"}) {
      put(std::string(folder) + "/a.md", folder);
      // All three pages are named a.md, so within one second their names collide and the second
      // and third take counters 1 and 2.
      answers.push_back(json_of("fs_trash", {{"path", std::string(folder) + "/a.md"}}));
    }
    // If the second changed, the entries may carry two different prefixes, so the whole attempt is
    // repeated.
    if (now_seconds() != before) continue;
    EXPECT_EQ(answers[0], ".trash/" + before + "-a.md");
    EXPECT_EQ(answers[1], ".trash/" + before + "-1-a.md");
    EXPECT_EQ(answers[2], ".trash/" + before + "-2-a.md");
    // Counters follow the order of trashing: the page from outros got counter 1.
    EXPECT_EQ(get(".trash/" + before + "-1-a.md"), "outros");
    EXPECT_FALSE(fs::exists(root_ / "notes/a.md"));
    return;
  }
  FAIL() << "the clock kept turning over";
}

TEST_F(MoveCommands, trash_moves_whole_folders_with_any_name) {
  put("Ideias à toa/board.md", "x");
  const json entry = json_of("fs_trash", {{"path", "Ideias à toa"}});
  ASSERT_TRUE(entry.is_string());
  // The entry name ends with the folder's own name, accents and spaces kept, and the folder moves
  // with its contents.
  EXPECT_TRUE(entry.get<std::string>().ends_with("-Ideias à toa"));
  EXPECT_EQ(get(entry.get<std::string>() + "/board.md"), "x");
}

TEST_F(MoveCommands, trash_refusals) {
  for (std::string root : {"", "."})
    EXPECT_EQ(error_of("fs_trash", {{"path", root}}), "caminho inválido: " + root);
  EXPECT_EQ(error_of("fs_trash", {{"path", "sumiu.md"}}), "não encontrado: sumiu.md");
  // The generation is drawn after the lock is taken but before the existence check, so the failed
  // trash above still leaves a 16-byte generation.
  EXPECT_EQ(slurp(root_ / ".vusk/mutation-generation").size(), 16u) << "drawn even though the trash failed";

  // A `.trash` that leads out of the workspace never receives pages.
  fs::create_directories(home_ / "fora");
  fs::create_directory_symlink(home_ / "fora", root_ / ".trash");
  put("a.md", "a");
  // A .trash link leading outside the workspace makes the trash refuse: the page stays and the
  // outside folder gets nothing.
  EXPECT_TRUE(error_of("fs_trash", {{"path", "a.md"}}).starts_with("caminho inválido: "));
  EXPECT_EQ(get("a.md"), "a");
  EXPECT_TRUE(fs::is_empty(home_ / "fora"));
}

TEST_F(MoveCommands, purge_takes_only_direct_trash_entries_by_their_exact_name) {
  fs::create_directories(root_ / ".trash");
  // Only .trash/ followed by one exact name is accepted: the folder itself, a trailing slash, .
  // and .., a deeper path, a backslash or colon in the name, another case of .trash and a path
  // outside the trash are all refused with the path echoed.
  for (std::string path : {".trash", ".trash/", ".trash/.", ".trash/..", ".trash/a/b", ".trash/a\\b",
                           ".trash/a:b", ".Trash/a", ".trash\\a", "x.md"})
    EXPECT_EQ(error_of("fs_purge_trash", {{"path", path}}), "caminho inválido: " + path) << path;
  // A well-formed entry name that is absent fails as not found, not as an invalid path.
  EXPECT_EQ(error_of("fs_purge_trash", {{"path", ".trash/nada"}}),
            "não encontrado: Arquivo ou pasta não encontrado (os error 2)");

  // A folder goes with everything below it; a link inside is removed, its target kept.
  put("guardado.md", "fica");
  put(".trash/1-velha/board.md", "x");
  // Purging removes this link itself and does not follow it to guardado.md.
  fs::create_symlink(root_ / "guardado.md", root_ / ".trash/1-velha/link.md");
  EXPECT_EQ(error_of("fs_purge_trash", {{"path", ".trash/1-velha"}}), "");
  EXPECT_FALSE(fs::exists(root_ / ".trash/1-velha"));
  EXPECT_EQ(get("guardado.md"), "fica");

  // An entry that is a link is refused, and so is one reached through a linked `.trash`.
  fs::create_directory_symlink(root_ / "pasta", root_ / ".trash/2-link");
  fs::create_directories(root_ / "pasta");
  EXPECT_EQ(error_of("fs_purge_trash", {{"path", ".trash/2-link"}}), "caminho inválido: .trash/2-link");
  EXPECT_TRUE(fs::exists(root_ / "pasta"));
  put(".trash/3-a.md", "");
  // A plain file directly under .trash is purged like a folder.
  EXPECT_EQ(error_of("fs_purge_trash", {{"path", ".trash/3-a.md"}}), "");
}

TEST_F(MoveCommands, remove_file_is_idempotent_and_keeps_folders) {
  put("a.md", "");
  // Removal answers null, and removing the now missing file again answers the same.
  EXPECT_EQ(json_of("fs_remove_file", {{"path", "a.md"}}), nullptr);
  EXPECT_EQ(json_of("fs_remove_file", {{"path", "a.md"}}), nullptr);
  fs::create_directories(root_ / "pasta");
  // fs_remove_file does not remove folders, even empty ones.
  EXPECT_TRUE(error_of("fs_remove_file", {{"path", "pasta"}}).starts_with("erro de E/S: "));
  EXPECT_TRUE(fs::is_directory(root_ / "pasta"));
}

TEST_F(MoveCommands, rename_cases) {
  struct Case {
    std::string from, to, error;
  };
  put("a.md", "a");
  put("b.md", "b");
  put("dir/x.md", "x");
  // Cases run in order and depend on each other: the first moves a.md to x/y/a.md, which makes the
  // second's target exist. A "." target reports the source path, moving dir beneath itself fails
  // with the system's EINVAL, and the last case moves dir with its contents to a non-ASCII path.
  const Case cases[] = {
      {"a.md", "x/y/a.md", ""},
      {"b.md", "x/y/a.md", "caminho inválido: já existe: x/y/a.md"},
      {"", "z.md", "caminho inválido: "},
      {"b.md", ".", "caminho inválido: b.md"},
      {"nada.md", "novo/nada.md", "não encontrado: Arquivo ou pasta não encontrado (os error 2)"},
      {"dir", "dir/sub/dir", "erro de E/S: Invalid argument (os error 22)"},
      {"dir", "Pasta nova/日本", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of("fs_rename", {{"from", c.from}, {"to", c.to}}), c.error) << c.from << " -> " << c.to;
  EXPECT_EQ(get("x/y/a.md"), "a");
  EXPECT_EQ(get("b.md"), "b");
  EXPECT_EQ(get("Pasta nova/日本/x.md"), "x");
  EXPECT_TRUE(fs::is_directory(root_ / "novo")) << "the target's parents were made before the move failed";
}

TEST_F(MoveCommands, a_target_that_appears_after_the_check_is_kept) {
  // A dangling link passes the existence check (it follows links) yet is a name on disk: the move
  // must not replace it, just as with a file created between the check and the move.
  put("a.md", "a");
  // A relative target naming nothing that exists makes b.md a dangling link.
  fs::create_symlink("ainda-nao.md", root_ / "b.md");
  // The rename refuses the dangling name instead of replacing it, and a.md stays in place.
  EXPECT_EQ(error_of("fs_rename", {{"from", "a.md"}, {"to", "b.md"}}), "caminho inválido: já existe: b.md");
  EXPECT_TRUE(fs::is_symlink(root_ / "b.md"));
  EXPECT_EQ(get("a.md"), "a");

  // The trash takes the next counter instead.
  const std::string seconds = now_seconds();
  fs::create_directories(root_ / ".trash");
  // Occupies, with a dangling link, the bare name the trash would pick within this second.
  fs::create_symlink("ainda-nao", root_ / ".trash" / (seconds + "-a.md"));
  const std::string entry = json_of("fs_trash", {{"path", "a.md"}});
  // If the second turned over, the bare name is free again, so the counter name is checked only
  // when it did not; the link and the moved content are checked either way.
  if (now_seconds() == seconds) {
    EXPECT_EQ(entry, ".trash/" + seconds + "-1-a.md");
  }
  EXPECT_TRUE(fs::is_symlink(root_ / ".trash" / (seconds + "-a.md")));
  EXPECT_EQ(get(entry), "a");
}

TEST_F(MoveCommands, copy_replaces_files_and_refuses_folders) {
  put("a.md", "novo");
  put("b.md", "velho");
  // Copy overwrites an existing target file.
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "a.md"}, {"to", "b.md"}}), "");
  EXPECT_EQ(get("b.md"), "novo");
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "a.md"}, {"to", "fundo/mais/c.md"}}), "");
  EXPECT_EQ(get("fundo/mais/c.md"), "novo");
  // No scratch file starting with .vusk- is left at the root after the copies.
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".vusk-")) << e.path();

  fs::create_directories(root_ / "pasta");
  // A folder source is refused before anything is made, unlike rename, which makes the target's
  // parents first.
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "pasta"}, {"to", "alvo/pasta"}}), "caminho inválido: pasta");
  EXPECT_FALSE(fs::exists(root_ / "alvo"));
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "a.md"}, {"to", ""}}), "caminho inválido: ");
  EXPECT_EQ(error_of("fs_copy_file", {{"from", "nada"}, {"to", "x"}}),
            "não encontrado: Arquivo ou pasta não encontrado (os error 2)");
}

TEST_F(MoveCommands, a_second_process_holding_the_lock_stops_every_locked_command) {
  put("p/board.md", "original");
  put(".trash/1-x.md", "lixo");
  int pipe_fds[2];
  // O_CLOEXEC closes both pipe ends in the helper on exec; only the dup2 copy on stdout, which
  // does not carry the flag, stays open there.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const std::string helper = std::string(VUSK_BINARY_DIR) + "/test-helpers/hold_workspace_lock";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);  // the pipe itself closes on exec: the holder keeps no read end
    ::execl(helper.c_str(), helper.c_str(), root_.c_str(), "-", nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char ready[7] = {};
  // Closing the write end above lets this read see end of file, failing the assertion instead of
  // hanging, if the helper exits or exec fails before writing.
  ASSERT_EQ(::read(pipe_fds[0], ready, 6), 6);
  ASSERT_STREQ(ready, "locked");

  const std::string busy = "erro de E/S: O workspace está ocupado com outra gravação. Tente novamente.";
  // All at once: each waits its own second on the blocking pool.
  std::vector<std::future<std::string>> pending;
  const std::vector<std::pair<std::string, json>> calls = {
      {"fs_write_text", {{"path", "p/board.md"}, {"content", "novo"}}},
      {"fs_trash", {{"path", "p/board.md"}}},
      {"fs_remove_file", {{"path", "p/board.md"}}},
      {"fs_rename", {{"from", "p/board.md"}, {"to", "q.md"}}},
      {"fs_purge_trash", {{"path", ".trash/1-x.md"}}},
  };
  const auto start = std::chrono::steady_clock::now();
  // Every call is started before any answer is awaited, so their lock waits overlap.
  for (const auto& [name, args] : calls)
    pending.push_back(std::async(std::launch::async, [this, name, args] { return error_of(name, args); }));
  for (std::size_t i = 0; i < pending.size(); ++i) EXPECT_EQ(pending[i].get(), busy) << calls[i].first;
  // At least 900 ms elapsed shows the commands waited for the lock before giving up rather than
  // failing at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ::close(pipe_fds[0]);

  EXPECT_EQ(get("p/board.md"), "original");
  EXPECT_EQ(get(".trash/1-x.md"), "lixo");
  EXPECT_FALSE(fs::exists(root_ / "q.md"));
  // No generation file exists, so none of the refused commands drew a generation without holding
  // the lock.
  EXPECT_FALSE(fs::exists(root_ / ".vusk/mutation-generation"));
}

}  // namespace
}  // namespace vusk
