// Confinement that holds while names change under it, links judged where they lead, temporary files that
// never stay behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "storage_fixture.hpp"
#include "vusk/media/media_store.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/file_commands.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;
using testing::TempWorkspace;

// Adds two scans used after the calls under test: a content snapshot of a folder tree, and the
// names below a folder that is_own_temp_name accepts.
class Gate : public TempWorkspace {
 protected:
  // Every file below `dir` with its content, links as "-> target".
  static std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    // recursive_directory_iterator does not descend into directory links by default, so a link is
    // recorded by its target text and its target's files stay out of the snapshot.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), dir).string();
      if (it->is_symlink())
        out[rel] = "-> " + fs::read_symlink(it->path()).string();
      else if (it->is_regular_file())
        out[rel] = slurp(it->path());
      else
        out[rel] = "<folder>";
    }
    return out;
  }
  // The temporary names left anywhere below `dir`.
  static std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (is_own_temp_name(e.path().filename().string())) found.push_back(fs::relative(e.path(), dir).string());
    return found;
  }
};

TEST_F(Gate, a_folder_swapped_for_a_link_to_outside_never_lets_a_call_through) {
  const fs::path sentinel = outside();
  for (std::string name : {"x.md", "r.md", "t.md", "m.md", "log.md", "w.md", "c.md"}) {
    put_at(sentinel / name, "SENTINELA");
    put("sub/" + name, "dentro");
  }
  // The link starts as "swap"; each RENAME_EXCHANGE trades the two names atomically, so at any
  // instant "sub" is either the real folder or the link to outside.
  fs::create_directory_symlink(sentinel, root_ / "swap");
  const auto before = snapshot(sentinel);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load())
      ::renameat2(AT_FDCWD, (root_ / "sub").c_str(), AT_FDCWD, (root_ / "swap").c_str(), RENAME_EXCHANGE);
  });
  int calls = 0;
  int leaks = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    // A read that returns the outside file's content counts as a leak.
    if (auto text = read_workspace_text(root_, "sub/x.md"); text && *text == "SENTINELA") ++leaks;
    if (auto bytes = fs_read_b64_blocking(root_, "sub/x.md"); bytes && *bytes == "U0VOVElORUxB") ++leaks;
    (void)fs_write_text_blocking(root_, "sub/w.md", "novo", std::nullopt);
    (void)fs_append_text_blocking(root_, "sub/log.md", "linha\n");
    (void)fs_remove_file_blocking(root_, "sub/r.md");
    (void)fs_mkdir_blocking(root_, "sub/pasta/funda");
    (void)fs_trash_blocking(root_, "sub/t.md");
    (void)fs_rename_blocking(root_, "sub/m.md", "sub/n.md");
    (void)fs_copy_file_blocking(root_, "sub/x.md", "sub/c.md");
    // A listing that shows x.md with the outside file's size of nine bytes counts as a leak too.
    if (auto listed = list_workspace_dir(root_, "sub"))
      for (const auto& e : *listed)
        if (e.name == "x.md" && e.size == std::string("SENTINELA").size()) ++leaks;
    // Ten storage calls run on each pass; the count only proves the loop ran.
    calls += 10;
  }
  stop = true;
  swapper.join();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(leaks, 0) << "a call read the folder outside";
  // Comparing the whole outside tree also catches writes, removals and renames that landed there.
  EXPECT_EQ(snapshot(sentinel), before) << "a call changed the folder outside";
}

TEST_F(Gate, links_that_stay_inside_are_followed_absolute_or_not_and_others_refused) {
  put("real/nota.md", "dentro");
  put_at(outside() / "nota.md", "fora");
  fs::create_directory_symlink(root_ / "real", root_ / "absoluta");
  fs::create_directory_symlink("real", root_ / "relativa");
  // The target goes down into real, back up and into real again, so it still lands inside.
  fs::create_directory_symlink("real/../real", root_ / "volta");
  fs::create_directory_symlink(outside(), root_ / "fora");
  fs::create_directory_symlink("../outside", root_ / "fora-relativa");
  // An absolute target that climbs out of the root to the folder beside it.
  fs::create_directory_symlink(root_ / ".." / "outside", root_ / "fora-por-cima");

  // Each inside link is used for a read, a write of a new file and an append to the same log.
  for (std::string via : {"absoluta", "relativa", "volta"}) {
    auto text = read_workspace_text(root_, via + "/nota.md");
    ASSERT_TRUE(text) << via << ": " << debug_workspace_error(text.error());
    EXPECT_EQ(*text, "dentro");
    ASSERT_TRUE(write_workspace_text(root_, via + "/nova-" + via + ".md", via)) << via;
    EXPECT_EQ(get("real/nova-" + via + ".md"), via);
    ASSERT_TRUE(fs_append_text_blocking(root_, via + "/log.md", "x")) << via;
  }
  // The three appends of "x" through three different links all landed in one file.
  EXPECT_EQ(get("real/log.md"), "xxx");
  for (std::string via : {"fora", "fora-relativa", "fora-por-cima"}) {
    // Refused for a file that exists outside, a new file, and a new file in a folder that exists
    // nowhere; each error repeats the path as given.
    for (const std::string& path : {via + "/nota.md", via + "/nova.md", via + "/sub/nova.md"}) {
      auto text = read_workspace_text(root_, path);
      ASSERT_FALSE(text) << path;
      EXPECT_EQ(testing::sentence(text.error()), "caminho inválido: " + path);
      auto written = write_workspace_text(root_, path, "x");
      ASSERT_FALSE(written) << path;
      EXPECT_EQ(testing::sentence(written.error()), "caminho inválido: " + path);
    }
  }
  // Outside still holds only its original file, so no refused write made anything there.
  EXPECT_EQ(snapshot(outside()), (std::map<std::string, std::string>{{"nota.md", "fora"}}));
}

TEST_F(Gate, metadata_failures_other_than_missing_are_io_errors_and_a_dangling_link_is_not_found) {
  put("arquivo.md", "x");
  // Walking through a regular file fails with ENOTDIR and is reported as an I/O error, not as not
  // found.
  auto through_file = stat_workspace_path(root_, "arquivo.md/dentro");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(testing::sentence(through_file.error()), "erro de E/S: Não é uma pasta (os error 20)");

  // The link's target does not exist: trash reports not found and leaves the link itself in place.
  fs::create_symlink("sumiu.md", root_ / "pendente.md");
  auto trashed = fs_trash_blocking(root_, "pendente.md");
  ASSERT_FALSE(trashed);
  EXPECT_EQ(testing::sentence(trashed.error()), "não encontrado: pendente.md");
  EXPECT_TRUE(fs::is_symlink(root_ / "pendente.md"));

  if (::geteuid() != 0) {  // root reads every folder
    put("fechada/x.md", "x");
    // Permissions are restored before the assertion, since a failing ASSERT returns at once and
    // TearDown must still be able to remove the folder.
    fs::permissions(root_ / "fechada", fs::perms::none);
    auto denied = stat_workspace_path(root_, "fechada/x.md");
    fs::permissions(root_ / "fechada", fs::perms::owner_all);
    ASSERT_FALSE(denied);
    EXPECT_EQ(testing::sentence(denied.error()), "erro de E/S: Permissão negada (os error 13)");
  }
}

// 32,000 "a/" components plus "b.md" make a 64,004-byte path: reading and writing fail with
// ENAMETOOLONG, trash reports not found, and no folder of the path is created.
TEST_F(Gate, a_path_of_many_names_meets_its_length_at_each_commands_own_step) {
  std::string deep;
  for (int i = 0; i < 32'000; ++i) deep += "a/";
  deep += "b.md";
  const std::string too_long = "erro de E/S: Nome de arquivo longo demais (os error 36)";
  auto read = read_workspace_text(root_, deep);
  ASSERT_FALSE(read);
  EXPECT_EQ(testing::sentence(read.error()), too_long);
  auto written = write_workspace_text(root_, deep, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(testing::sentence(written.error()), too_long);
  auto trashed = fs_trash_blocking(root_, deep);
  ASSERT_FALSE(trashed);
  EXPECT_EQ(testing::sentence(trashed.error()), "não encontrado: " + deep);
  EXPECT_FALSE(fs::exists(root_ / "a"));
}

TEST_F(Gate, failing_writes_copies_and_media_stores_leave_no_temporary_file) {
  put("origem.md", "conteúdo");
  fs::create_directories(root_ / "pasta" / "dentro");
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // Stores three bytes once to learn the returned name, then puts a non-empty folder where the
  // stored file was, so storing the same bytes again cannot finish.
  const std::string stored = *store_media(root_, bytes, "bin", std::nullopt);
  // The stored file sits under .vusk/media in a folder named by characters 6 and 7 of the returned
  // name, and its file name is the name from character 6 on.
  const fs::path stored_file = root_ / ".vusk/media" / stored.substr(6, 2) / stored.substr(6);
  fs::remove(stored_file);
  fs::create_directories(stored_file / "dentro");  // a folder where the medium goes

  struct Case {
    const char* what;
    std::function<bool()> fails;
  };
  // Each case must fail and leave no temporary name anywhere below the root.
  const Case cases[] = {
      {"write over a folder", [&] { return !write_workspace_text(root_, "pasta", "x"); }},
      {"bytes over a folder", [&] { return !write_workspace_file_atomic(root_, "pasta", bytes); }},
      {"copy over a folder", [&] { return !fs_copy_file_blocking(root_, "origem.md", "pasta"); }},
      {"write below a file", [&] { return !write_workspace_text(root_, "origem.md/x.md", "x"); }},
      {"write through a link outside", [&] {
         // The link is made inside the case, so it exists only from this case on.
         fs::create_directory_symlink(outside(), root_ / "fora");
         return !write_workspace_text(root_, "fora/x.md", "x");
       }},
      {"media over a folder", [&] { return !store_media(root_, bytes, "bin", std::nullopt); }},
  };
  // Outside must exist so the link case is not a dangling link; the final is_empty check shows
  // nothing was written through it.
  fs::create_directories(outside());
  for (const auto& c : cases) {
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(temporaries(root_), std::vector<std::string>{}) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(outside()));
}

TEST_F(Gate, the_sweep_removes_only_old_temporary_files_of_our_own) {
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  // The generation's temporary files are made in the root's `.vusk` only: elsewhere the name is the user's.
  for (std::string old : {".vusk-Ab12Cd", "pasta/funda/.vusk-ZZZZZZ", ".vusk/.tmpQ1w2E3"}) {
    // Old entries expected to go: a .vusk- name at the root and deep in a folder, and a .tmp name
    // in the root's .vusk folder, each dated two hours back.
    put(old, "órfão");
    fs::last_write_time(root_ / old, two_hours_ago);
  }
  // Equally old but expected to stay: suffixes that are not six letters and digits, a .tmp name
  // outside the root's .vusk, a five-character .tmp suffix and the generation file.
  for (std::string kept :
       {".vusk-fresh1", ".vusk-session.json", ".vusk-abc", ".vusk-abcdefg", ".vusk-ab_cd!", ".tmpQ1w2E3",
        "pasta/.vusk/.tmpQ1w2E3", ".vusk/.tmpQ1w2E", ".vusk/mutation-generation"}) {
    put(kept, "fica");
    fs::last_write_time(root_ / kept, two_hours_ago);
  }
  // Reset to now, so this one is younger than the one-hour limit given to the sweep.
  fs::last_write_time(root_ / ".vusk-fresh1", fs::file_time_type::clock::now());
  // A link with the name, and a temporary file reached only through a link, stay.
  put_at(outside() / ".vusk-Out123", "fora");
  fs::last_write_time(outside() / ".vusk-Out123", two_hours_ago);
  fs::create_symlink(outside() / ".vusk-Out123", root_ / ".vusk-Link12");
  fs::create_directory_symlink(outside(), root_ / "atalho");
  fs::create_directories(root_ / ".vusk-Dir123");

  // The expected count of 3 is the three old entries; links, a folder with the name and files
  // reached only through a link all stay.
  EXPECT_EQ(sweep_orphan_temp_files(root_, std::chrono::hours(1)), 3u);
  for (std::string gone : {".vusk-Ab12Cd", "pasta/funda/.vusk-ZZZZZZ", ".vusk/.tmpQ1w2E3"})
    EXPECT_FALSE(fs::exists(root_ / gone)) << gone;
  for (std::string kept :
       {".vusk-fresh1", ".vusk-session.json", ".vusk-abc", ".vusk-abcdefg", ".vusk-ab_cd!", ".tmpQ1w2E3",
        "pasta/.vusk/.tmpQ1w2E3", ".vusk/.tmpQ1w2E", ".vusk/mutation-generation"})
    EXPECT_TRUE(fs::exists(root_ / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(root_ / ".vusk-Link12"));
  EXPECT_TRUE(fs::is_directory(root_ / ".vusk-Dir123"));
  EXPECT_EQ(slurp(outside() / ".vusk-Out123"), "fora");
}

// The commands a page sends without looking at a previous content first, and a locked one.
const std::vector<std::pair<const char*, std::function<WorkspaceResult<void>(const fs::path&)>>> kWrites = {
    {"page", [](const fs::path& r) { return write_workspace_text(r, "nova/board.md", "# Nova\n"); }},
    {"tab session", [](const fs::path& r) { return write_workspace_text(r, ".vusk-session.json", "{}"); }},
    {"log", [](const fs::path& r) { return fs_append_text_blocking(r, ".vusk/logs/erros.log", "linha\n"); }},
    {"folder", [](const fs::path& r) { return fs_mkdir_blocking(r, "a/b"); }},
    {"picture", [](const fs::path& r) { return fs_write_b64_blocking(r, "foto.png", "AAAA"); }},
    {"locked save", [](const fs::path& r) { return fs_write_text_blocking(r, "board.md", "# B\n", {}); }},
};

// With the root held and then deleted, every command fails with the same error and none recreates
// the root, not even mkdir or a write that would make parent folders.
TEST_F(Gate, a_deleted_workspace_is_never_made_again) {
  put("board.md", "# A\n");
  // The hold is taken before the removal and kept alive for the whole test.
  auto held = hold_workspace_root(root_);
  ASSERT_TRUE(held);
  fs::remove_all(root_);
  for (const auto& [what, write] : kWrites) {
    auto written = write(root_);
    ASSERT_FALSE(written) << what;
    EXPECT_EQ(testing::sentence(written.error()), "erro de E/S: A pasta do workspace não existe mais.")
        << what;
    EXPECT_FALSE(fs::exists(root_)) << what;
  }
  EXPECT_EQ(testing::sentence(read_workspace_text(root_, "board.md").error()),
            "erro de E/S: A pasta do workspace não existe mais.");
}

TEST_F(Gate, a_workspace_swapped_for_a_link_is_still_the_folder_that_was_opened) {
  put("board.md", "# A\n");
  put("velha/board.md", "# Velha\n");
  put_at(outside() / "board.md", "# Fora\n");
  put_at(outside() / "velha/board.md", "# Fora velha\n");
  auto held = hold_workspace_root(root_);
  ASSERT_TRUE(held);
  const fs::path moved = base_ / "movido";
  // The held folder is moved away and a link to outside takes its old path; calls by the old path
  // must still reach the moved folder.
  fs::rename(root_, moved);
  fs::create_directory_symlink(outside(), root_);
  const auto outside_before = snapshot(outside());

  EXPECT_EQ(read_workspace_text(root_, "board.md").value(), "# A\n");
  // Every write in kWrites lands in the moved folder, including nova/board.md, which the rename
  // below then moves.
  for (const auto& [what, write] : kWrites) EXPECT_TRUE(write(root_)) << what;
  EXPECT_TRUE(fs_trash_blocking(root_, "velha"));
  EXPECT_TRUE(fs_rename_blocking(root_, "nova", "renomeada"));
  EXPECT_EQ(slurp(moved / "renomeada/board.md"), "# Nova\n");
  EXPECT_EQ(slurp(moved / ".vusk/logs/erros.log"), "linha\n");
  EXPECT_FALSE(fs::exists(moved / "velha"));
  // Nothing outside changed, though the path by name now leads there.
  EXPECT_EQ(snapshot(outside()), outside_before);

  // Without a hold the path is the folder found there now: the agent program holds its own.
  held->reset();
  // After the reset the same path leads through the link to outside.
  EXPECT_EQ(read_workspace_text(root_, "board.md").value(), "# Fora\n");
}

}  // namespace
}  // namespace vusk
