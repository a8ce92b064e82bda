#include <gtest/gtest.h>

#include <filesystem>

#include "backup_http_server.hpp"
#include "backup_test_support.hpp"
#include "vusk/backup/run.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::test::LocalHttpServer;
using vusk::test::read_file;
using vusk::test::ScratchDir;
using vusk::test::write_file;

namespace {

// Only this host is routed to the local server by the setup; the URLs below carry it with the path
// /bucket/ws.bin, which is what the cloud result reports.
const std::string kHost = "0123456789abcdef0123456789abcdef.r2.cloudflarestorage.com";
const std::string kPut = "https://" + kHost + "/bucket/ws.bin?X-Amz-Signature=put";
const std::string kGet = "https://" + kHost + "/bucket/ws.bin?X-Amz-Signature=get";
const std::string kPassword = "uma senha bem longa";

struct Fixture {
  ScratchDir scratch;
  fs::path root = scratch.path() / "ws";
  fs::path temp = scratch.path() / "tmp";
  JobFlag flag = std::make_shared<std::atomic<bool>>(false);
  // Must be declared before setup: members are built in declaration order, and setup reads
  // server.port().
  LocalHttpServer server;
  BackupJobSetup setup{temp, {kHost + ":80:127.0.0.1:" + std::to_string(server.port()), true, 10}};

  Fixture() {
    write_file(root / "workspace.md", "---\nvusk: 1\n---\n");
    write_file(root / "board.md", "# Início\n");
    write_file(root / "docs" / "nota.md", std::string(5000, 'n'));
    fs::create_directories(temp);
  }
  // Claims the shared flag for one run; the run takes the job and clears the flag when it ends,
  // whether it succeeds or refuses.
  BackupJob start() { return BackupJob(*try_start_backup_job(flag)); }
};

}  // namespace

TEST(BackupRun, delivers_one_archive_to_every_folder_then_to_r2_each_on_its_own) {
  Fixture f;
  fs::path usb = f.scratch.path() / "usb";
  fs::path nas = f.scratch.path() / "nas";
  fs::create_directories(usb);
  fs::create_directories(nas);
  fs::create_directories(f.root / "inside");
  // Four folders in a fixed order: a valid one, one inside the workspace, one that does not exist,
  // and another valid one.
  const std::vector<std::string> destinations = {usb.string(), (f.root / "inside").string(),
                                                 (f.scratch.path() / "gone").string(), nas.string()};
  f.server.respond(200);

  auto results = backup_run_blocking(f.root, destinations, CloudTarget{kPut, kPassword}, f.start(), f.setup);
  ASSERT_TRUE(results.has_value()) << results.error();
  EXPECT_FALSE(f.flag->load());
  // Four folder results plus one cloud result gives 5.
  ASSERT_EQ(results->size(), 5u);

  const auto& first = (*results)[0];
  EXPECT_EQ(first.destination, usb.string());
  ASSERT_TRUE(first.path.has_value()) << first.error.value_or("");
  EXPECT_FALSE(first.error.has_value());
  const std::string name = fs::path(*first.path).filename().string();
  EXPECT_TRUE(name.starts_with("brask-backup-") && name.ends_with(".zip")) << name;
  EXPECT_EQ((*results)[1].error, "Escolha uma pasta fora do workspace.");
  EXPECT_FALSE((*results)[1].path.has_value());
  ASSERT_TRUE((*results)[2].error.has_value());
  // The missing folder's error keeps the operating system's error code in its text.
  EXPECT_NE((*results)[2].error->find("(os error 2)"), std::string::npos) << *(*results)[2].error;
  // The second valid folder gets the same file name as the first, so one archive was copied to
  // both.
  EXPECT_EQ((*results)[3].path, (nas / name).string());
  EXPECT_EQ((*results)[4], (BackupResult{"Cloudflare R2", "/bucket/ws.bin", std::nullopt}));

  // Every folder got the same bytes; the cloud got a container of them; no scratch file is left.
  EXPECT_EQ(read_file(usb / name), read_file(nas / name));
  EXPECT_EQ(std::distance(fs::directory_iterator(usb), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(f.root / "inside"));
  auto upload = f.server.requests().at(0);
  // The uploaded body starts with an 8-byte marker, and its size follows from the ZIP size through
  // encrypted_backup_length, which ties the upload to the same archive.
  EXPECT_EQ(upload.body.substr(0, 8), "BRASKBK1");
  EXPECT_EQ(upload.body.size(), encrypted_backup_length(fs::file_size(usb / name)));
  EXPECT_TRUE(fs::is_empty(f.temp));

  // The uploaded container restores to the same workspace.
  f.server.respond(200, upload.body);
  fs::path parent = f.scratch.path() / "restores";
  fs::create_directories(parent);
  auto restored = open_encrypted_backup(kGet, kPassword, parent, f.setup);
  ASSERT_TRUE(restored.has_value()) << restored.error();
  EXPECT_EQ(read_file(*restored / "docs" / "nota.md"), read_file(f.root / "docs" / "nota.md"));
  EXPECT_TRUE(fs::is_empty(f.temp));
}

// Both an empty destination list with no cloud target and a workspace missing board.md end the run
// with an error, yet the flag is still released.
TEST(BackupRun, refusals_that_end_the_run_still_free_the_job) {
  Fixture f;
  auto none = backup_run_blocking(f.root, {}, std::nullopt, f.start(), f.setup);
  EXPECT_EQ(none.error(), "Selecione um destino de backup.");
  EXPECT_FALSE(f.flag->load());

  fs::remove(f.root / "board.md");
  auto no_page = backup_run_blocking(f.root, {f.scratch.path().string()}, std::nullopt, f.start(), f.setup);
  EXPECT_EQ(no_page.error(), "O pacote precisa conter workspace.md e board.md na raiz.");
  EXPECT_FALSE(f.flag->load());
  EXPECT_TRUE(fs::is_empty(f.temp));
}

TEST(BackupRun, one_job_at_a_time) {
  JobFlag flag = std::make_shared<std::atomic<bool>>(false);
  auto first = try_start_backup_job(flag);
  ASSERT_TRUE(first.has_value());
  auto second = try_start_backup_job(flag);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Já há um backup ou restauração em andamento.");
  { BackupJob job(*first); }
  EXPECT_TRUE(try_start_backup_job(flag).has_value());
}

// Each case has no folder destinations, so each run yields exactly one cloud result holding the
// error and no path.
TEST(BackupRun, cloud_failures_are_recorded_per_delivery_and_never_show_the_address) {
  Fixture f;
  struct Case {
    std::string url;
    std::string password;
    int status;
    std::string error;
  } cases[] = {
      {"http://" + kHost + "/bucket/ws.bin?X-Amz-Signature=put", kPassword, 200,
       "Use uma URL assinada HTTPS do endpoint S3 do Cloudflare R2."},
      {kPut, "curta", 200, "Use uma senha de backup com pelo menos 12 caracteres."},
      {kPut, kPassword, 403, "O R2 recusou o upload. Confira a URL PUT, validade e permissões."},
  };
  for (const auto& c : cases) {
    f.server.respond(c.status);
    auto results = backup_run_blocking(f.root, {}, CloudTarget{c.url, c.password}, f.start(), f.setup);
    ASSERT_TRUE(results.has_value()) << results.error();
    ASSERT_EQ(results->size(), 1u);
    EXPECT_EQ((*results)[0], (BackupResult{"Cloudflare R2", std::nullopt, c.error})) << c.url;
    EXPECT_TRUE(fs::is_empty(f.temp));
  }
  // The refused address and the short password never reached the store.
  EXPECT_EQ(f.server.requests().size(), 1u);
}

TEST(BackupRun, a_wrong_password_restores_nothing) {
  Fixture f;
  f.server.respond(200);
  auto results = backup_run_blocking(f.root, {}, CloudTarget{kPut, kPassword}, f.start(), f.setup);
  ASSERT_TRUE(results.has_value());
  f.server.respond(200, f.server.requests().at(0).body);
  fs::path parent = f.scratch.path() / "restores";
  fs::create_directories(parent);
  // A different password fails authentication, so nothing is extracted under parent and no temp
  // file remains.
  auto restored = open_encrypted_backup(kGet, "outra senha qualquer", parent, f.setup);
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error(), "Senha incorreta ou backup alterado.");
  EXPECT_TRUE(fs::is_empty(parent));
  EXPECT_TRUE(fs::is_empty(f.temp));
}

// Recording 21 runs with times 1 to 21 keeps times 21 down to 2 and drops time 1; the run for /b
// is kept in its own list.
TEST(BackupSettingsHistory, keeps_the_20_newest_runs_newest_first_per_workspace) {
  ScratchDir dir;
  fs::path file = dir.path() / "backup.json";
  for (std::uint64_t t = 1; t <= 21; ++t)
    ASSERT_TRUE(record_backup_run(file, "/a", {t, {{"/d", "/d/x.zip", std::nullopt}}}).has_value());
  ASSERT_TRUE(record_backup_run(file, "/b", {99, {}}).has_value());
  auto a = workspace_backup_settings(file, "/a");
  ASSERT_EQ(a->history.size(), 20u);
  EXPECT_EQ(a->history.front().time, 21u);
  EXPECT_EQ(a->history.back().time, 2u);
  EXPECT_EQ(workspace_backup_settings(file, "/b")->history.size(), 1u);
}

// A duplicate (/d3) is accepted without growing the list, a 17th distinct entry is refused,
// removal keeps the order of the rest, and removing from an unknown workspace yields an empty
// list.
TEST(BackupSettingsHistory, destinations_are_unique_and_capped_at_16) {
  ScratchDir dir;
  fs::path file = dir.path() / "backup.json";
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(add_backup_destination(file, "/a", "/d" + std::to_string(i)).has_value());
  EXPECT_EQ(add_backup_destination(file, "/a", "/d3")->destinations.size(), 16u);
  auto full = add_backup_destination(file, "/a", "/d16");
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error(), "Limite de 16 destinos de backup.");
  EXPECT_EQ(workspace_backup_settings(file, "/a")->destinations.size(), 16u);
  auto removed = remove_backup_destination(file, "/a", "/d0");
  EXPECT_EQ(removed->destinations.front(), "/d1");
  EXPECT_TRUE(remove_backup_destination(file, "/other", "/x")->destinations.empty());
  EXPECT_EQ(workspace_backup_settings(file, "/a")->destinations.size(), 15u);
}
