// The backup commands through the router, as the page calls them, with the dialogs answered by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <future>

#include "app_state.hpp"
#include "call_and_wait.hpp"
#include "inert_app_handle.hpp"
#include "router.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;

// Answers each folder or file dialog with the next queued choice (none: the user cancelled).
class DialogHandle : public testing::InertAppHandle {
 public:
  // Answered as the app config folder, which is where the backup commands keep backup.json.
  fs::path config;
  // Queued dialog answers, taken front first; a nullopt entry answers as a cancel.
  std::deque<std::optional<fs::path>> folders, files;
  // The title of each dialog shown, in order, so the tests can check which dialog was opened.
  std::vector<std::string> titles;

  fs::path app_config_dir() const override { return config; }
  std::optional<fs::path> pick_folder(WindowHandle, const std::string& title) override { return next(folders, title); }
  std::optional<fs::path> pick_file(WindowHandle, const std::string& title, const std::vector<FileFilter>&) override {
    return next(files, title);
  }

 private:
  // The title is recorded even when the queue is empty, so a dialog answered as cancelled still
  // shows in titles. The mutex serialises the queues and titles between the dialog calls and the
  // test.
  std::optional<fs::path> next(std::deque<std::optional<fs::path>>& queue, const std::string& title) {
    std::lock_guard lock(mutex_);
    titles.push_back(title);
    if (queue.empty()) return std::nullopt;
    auto choice = queue.front();
    queue.pop_front();
    return choice;
  }
  std::mutex mutex_;
};

class BackupCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder; canonical resolves
    // any link in the temp path, so paths compared with the answers match.
    std::string pattern = (fs::temp_directory_path() / "vusk-backup-cmd-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch_ = fs::canonical(pattern);
    root_ = scratch_ / "ws";
    fs::create_directories(root_);
    // A minimal workspace: the front matter file and one board, which a backup copies and a
    // restore brings back.
    std::ofstream(root_ / "workspace.md") << "---\nvusk: 1\n---\n";
    std::ofstream(root_ / "board.md") << "# Início\n";
    handle_.config = scratch_ / "config";
    register_app_states(states_);
  }
  void TearDown() override { fs::remove_all(scratch_); }
  AppState& state() { return states_.state<AppState>(); }
  // Marks root_ as the open workspace directly, without going through ws_open.
  void open_root() { **state().workspace_root.lock() = root_; }
  fs::path folder(const std::string& name) {
    fs::create_directories(scratch_ / name);
    return scratch_ / name;
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return testing::call_and_wait(states_, handle_, name, std::move(args));
  }

  StateRegistry states_;
  DialogHandle handle_;
  fs::path scratch_, root_;
};

TEST_F(BackupCommands, destinations_are_chosen_in_the_dialog_and_kept_per_workspace) {
  EXPECT_EQ(call("backup_settings").error, "nenhum workspace aberto");
  open_root();
  const nlohmann::json empty = {{"destinations", nlohmann::json::array()}, {"history", nlohmann::json::array()}};
  EXPECT_EQ(call("backup_settings").json, empty);
  EXPECT_FALSE(fs::exists(handle_.config / "backup.json"));  // reading writes nothing

  fs::path usb = folder("usb");
  // Four dialog answers in order: usb with a trailing dot, a cancel, a path inside the workspace
  // written with "..", and usb given plainly. The first is kept as usb itself.
  handle_.folders = {usb / ".", std::nullopt, root_ / "docs" / "..", usb};
  Answer added = call("backup_add_destination");
  ASSERT_EQ(added.kind, Answer::Kind::Json) << added.error;
  EXPECT_EQ(added.json["destinations"], nlohmann::json::array({usb.string()}));
  EXPECT_EQ(handle_.titles.front(), "Escolha um destino de backup");
  EXPECT_EQ(call("backup_add_destination").json, added.json);  // cancelled
  fs::create_directories(root_ / "docs");
  // root_/docs/.. resolves to root_ itself, so the destination is refused. docs is created first
  // so that this path exists.
  EXPECT_EQ(call("backup_add_destination").error, "Escolha uma pasta fora do workspace.");
  // usb given plainly matches the entry kept from usb/., so the list stays at one entry.
  EXPECT_EQ(call("backup_add_destination").json, added.json);  // the same folder again: one entry

  // Removing a path that is not listed leaves the list as it was, and the same settings are
  // answered.
  EXPECT_EQ(call("backup_remove_destination", {{"path", "/not/listed"}}).json, added.json);
  EXPECT_EQ(call("backup_remove_destination", {{"path", usb.string()}}).json, empty);
}

TEST_F(BackupCommands, a_run_delivers_records_its_history_and_frees_the_job) {
  open_root();
  // With no destination the run is refused, and the running flag is left false, so a refused run
  // does not keep the job.
  EXPECT_EQ(call("backup_run", {{"local", true}, {"cloud", nullptr}}).error, "Selecione um destino de backup.");
  EXPECT_FALSE(state().backup_running->load());

  // Destinations are added a then b, and the results come back in that order.
  fs::path a = folder("a"), b = folder("b");
  handle_.folders = {a, b};
  call("backup_add_destination");
  call("backup_add_destination");
  Answer ran = call("backup_run", {{"local", true}, {"cloud", nullptr}});
  ASSERT_EQ(ran.kind, Answer::Kind::Json) << ran.error;
  ASSERT_EQ(ran.json.size(), 2u);
  EXPECT_EQ(ran.json[0]["destination"], a.string());
  EXPECT_EQ(ran.json[1]["destination"], b.string());
  EXPECT_TRUE(ran.json[1]["error"].is_null());
  EXPECT_TRUE(fs::exists(ran.json[1]["path"].get<std::string>()));
  EXPECT_FALSE(state().backup_running->load());

  // A cloud-only run with a plain HTTP address gives one result holding the refusal as its error;
  // the call itself does not fail.
  Answer refused = call("backup_run", {{"local", false}, {"cloud", {{"url", "http://example.com/x"}, {"password", "p"}}}});
  ASSERT_EQ(refused.json.size(), 1u);
  EXPECT_EQ(refused.json[0]["error"], "Use uma URL assinada HTTPS do endpoint S3 do Cloudflare R2.");

  auto history = call("backup_settings").json["history"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0]["results"], refused.json);  // newest first
  EXPECT_EQ(history[1]["results"], ran.json);
  // The history never keeps the address or the password.
  std::ifstream in(handle_.config / "backup.json");
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("example.com"), std::string::npos);

  // With the flag set, both backup_run and backup_restore are refused with the same sentence,
  // since they check the same flag.
  state().backup_running->store(true);
  EXPECT_EQ(call("backup_run", {{"local", true}, {"cloud", nullptr}}).error,
            "Já há um backup ou restauração em andamento.");
  EXPECT_EQ(call("backup_restore", {{"cloud", nullptr}}).error, "Já há um backup ou restauração em andamento.");
}

TEST_F(BackupCommands, a_restore_makes_a_new_folder_the_page_may_open) {
  open_root();
  fs::path backups = folder("backups");
  handle_.folders = {backups};
  call("backup_add_destination");
  Answer ran = call("backup_run", {{"local", true}, {"cloud", nullptr}});
  const fs::path archive = ran.json[0]["path"].get<std::string>();

  fs::path parent = folder("restores");
  // Files: a cancel, then the archive twice. Folders: the workspace itself, then a separate
  // parent. The first call stops at the file dialog and answers null, so it takes no folder; the
  // second is refused at root_; the third restores under parent.
  handle_.files = {std::nullopt, archive, archive};
  handle_.folders = {root_, parent};
  EXPECT_TRUE(call("backup_restore", {{"cloud", nullptr}}).json.is_null());  // cancelled the file dialog
  EXPECT_EQ(call("backup_restore", {{"cloud", nullptr}}).error, "Restaure em uma pasta fora do workspace.");
  Answer restored = call("backup_restore", {{"cloud", nullptr}});
  ASSERT_EQ(restored.kind, Answer::Kind::Json) << restored.error;
  // The answer is the new folder's path, made inside parent. That folder also becomes the picked
  // workspace, which is what lets the page open it.
  const fs::path folder = restored.json.get<std::string>();
  EXPECT_EQ(folder.parent_path(), parent);
  EXPECT_TRUE(fs::exists(folder / "board.md"));
  EXPECT_EQ(**state().picked_workspace.lock(), folder);
  EXPECT_FALSE(state().backup_running->load());
  EXPECT_EQ(handle_.titles.back(), "Escolha onde criar o workspace restaurado");
}

}  // namespace
}  // namespace vusk
