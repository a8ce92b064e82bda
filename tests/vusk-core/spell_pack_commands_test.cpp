/*
 * Tests the spell pack commands against a RecordingHost whose config folder holds the pack store
 * under dicionarios: listing installed packs with the active list, setting and removing active
 * packs, and installing a catalogue pack through an injected fetch function. Reloads run on the
 * host's pool, so tests call drain before reading status or events. Tests hold runtime.pack_lock
 * with try_lock to show that a second pack operation is refused with a busy message.
 */
#include <gtest/gtest.h>

#include "spell_zip_fixture.hpp"
#include "vusk/sha256.hpp"
#include "vusk/spell/active_languages.hpp"
#include "vusk/spell/pack_commands.hpp"

namespace {

using namespace spell_test;
using vusk::spell::InstalledPackage;

// Members are built in declaration order, so config, program and workspace exist before recorder
// takes their paths; recorder is destroyed first, joining its pool before runtime and the folders
// go.
class SpellPackCommandsTest : public ::testing::Test {
 protected:
  SpellPackCommandsTest() : recorder(config.path(), program.path()) {}

  fs::path store() const { return config.path() / "dicionarios"; }
  std::vector<std::string> active() { return *vusk::spell::read_active_languages(recorder.host()); }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& e : recorder.events()) names.push_back(e.first);
    return names;
  }
  void open_workspace() {
    ASSERT_TRUE(vusk::spell::start_spell_reload(runtime, recorder.host(), workspace.path()));
    // start_spell_reload queues its work on the recorder's pool; drain waits for it, so the
    // spell-loading and spell-ready events are recorded before the test goes on.
    recorder.drain();
  }

  TempDir config, program, workspace;
  vusk::spell::Runtime runtime;
  RecordingHost recorder;
};

TEST_F(SpellPackCommandsTest, listing_answers_packs_and_the_active_list) {
  auto none = vusk::spell::installed_packages(recorder.host());
  ASSERT_TRUE(none);
  // With nothing installed the active list still reads as pt-BR; write_pack writes only the .aff
  // and .dic, and the listing then gives pacote as null.
  EXPECT_EQ(vusk::spell::to_json(*none).dump(), R"({"packages":[],"active":["pt-BR"]})");
  write_pack(store(), "pt-BR");
  auto one = vusk::spell::installed_packages(recorder.host());
  EXPECT_EQ(vusk::spell::to_json(*one).dump(),
            R"({"packages":[{"id":"pt-BR","pacote":null}],"active":["pt-BR"]})");
}

TEST_F(SpellPackCommandsTest, activation_keeps_the_order_and_needs_installed_packs) {
  using vusk::spell::set_active_packs;
  // Activating pt-BR is refused until it is installed, while an empty list is accepted at once.
  EXPECT_EQ(set_active_packs(runtime, recorder.host(), {"pt-BR"}).error(), "Instale o dicionário antes de ativá-lo.");
  EXPECT_TRUE(set_active_packs(runtime, recorder.host(), {}));
  EXPECT_EQ(active(), std::vector<std::string>{});
  write_pack(store(), "pt-BR");
  write_pack(store(), "en-US");
  open_workspace();
  ASSERT_TRUE(set_active_packs(runtime, recorder.host(), {"en-US", "pt-BR"}));
  recorder.drain();
  EXPECT_EQ(active(), (std::vector<std::string>{"en-US", "pt-BR"}));
  EXPECT_EQ(vusk::spell::spell_status(runtime)->active, (std::vector<std::string>{"en-US", "pt-BR"}));
  // Two loading and ready pairs: one from open_workspace and one from the reload that follows the
  // change of the active list.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"spell-loading", "spell-ready", "spell-loading", "spell-ready"}));

  // A bad list is refused before the pack lock is even tried; a good one meets the busy lock.
  auto held = runtime.pack_lock->try_lock();
  // Seventeen names is refused as too many, as are a repeated id and an id with a space.
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back("l" + std::to_string(i));
  for (const auto& bad : {seventeen, {"pt-BR", "pt-BR"}, {"pt BR"}})
    EXPECT_EQ(set_active_packs(runtime, recorder.host(), bad).error(), "Lista de idiomas ativos inválida.");
  // With a valid list, the held lock turns away both set_active_packs and remove_pack; held is
  // released when it goes out of scope at the end of the test.
  EXPECT_EQ(set_active_packs(runtime, recorder.host(), {"pt-BR"}).error(),
            "Outra operação com pacotes está em andamento.");
  EXPECT_EQ(vusk::spell::remove_pack(runtime, recorder.host(), "pt-BR").error(),
            "Outra operação com pacotes está em andamento.");
}

TEST_F(SpellPackCommandsTest, removal_drops_the_pack_and_its_active_entry) {
  using vusk::spell::remove_pack;
  write_pack(store(), "pt-BR");
  write_pack(store(), "en-US");
  ASSERT_TRUE(vusk::spell::set_active_packs(runtime, recorder.host(), {"pt-BR", "en-US"}));
  // Removal deletes the pack folder and drops pt-BR from the active list while en-US keeps its
  // place.
  ASSERT_TRUE(remove_pack(runtime, recorder.host(), "pt-BR"));
  EXPECT_FALSE(fs::exists(store() / "pt-BR"));
  EXPECT_EQ(active(), std::vector<std::string>{"en-US"});
  EXPECT_EQ(std::distance(fs::directory_iterator(store()), fs::directory_iterator()), 1);  // no temporary left

  ASSERT_TRUE(remove_pack(runtime, recorder.host(), "fr"));  // not installed: still rewrites the list
  EXPECT_EQ(active(), std::vector<std::string>{"en-US"});
  // An empty id, a slash, a dot or an overlong id is refused as an invalid identifier.
  for (const char* bad : {"", "a/b", "a.b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    EXPECT_EQ(remove_pack(runtime, recorder.host(), bad).error(), "Identificador de pacote inválido.") << bad;
  write_file(store() / "es", "file");
  // A plain file where a pack folder belongs is refused as an invalid pack path.
  EXPECT_EQ(remove_pack(runtime, recorder.host(), "es").error(), "Caminho do pacote inválido.");
}

class SpellDownloadTest : public SpellPackCommandsTest {
 protected:
  // The archive names its files after the id and adds a LICENSE; entry() gives its real size and
  // SHA-256, so archive_text served unchanged matches the entry.
  std::vector<std::uint8_t> archive = make_zip({{"pt-BR.aff", std::string(kTinyAff)},
                                                {"pt-BR.dic", std::string(kTinyDic)},
                                                {"LICENSE", "livre"}});
  vusk::spell::Pack entry() {
    return {"pt-BR", "Português", "1", "https://packs.example/pt.zip", vusk::sha256_hex(archive), archive.size(), "MPL"};
  }
  // Serves the archive in pieces of `piece` bytes, like a network read loop.
  vusk::spell::PackFetch serve(std::string body, std::size_t piece = 1000) {
    // The fetch records each URL and feeds body to the sink in pieces of piece bytes, the last one
    // possibly short; a sink error stops the feed and becomes the fetch result.
    return [this, body, piece](const std::string& url, const vusk::spell::ChunkSink& sink)
               -> std::expected<void, std::string> {
      fetched.push_back(url);
      for (std::size_t i = 0; i < body.size(); i += piece)
        if (auto r = sink(std::string_view(body).substr(i, piece)); !r) return r;
      return {};
    };
  }
  std::string archive_text() const { return {archive.begin(), archive.end()}; }
  std::vector<std::string> fetched;
};

TEST_F(SpellDownloadTest, catalogue_is_unavailable_and_install_needs_an_entry) {
  // With no signed catalogue configured, fetch_catalog refuses; catalog_pack looks an id up in
  // runtime.catalog, which the test fills by hand.
  EXPECT_EQ(vusk::spell::fetch_catalog(runtime).error(),
            "Os downloads estão indisponíveis até configurar o catálogo assinado.");
  EXPECT_EQ(vusk::spell::catalog_pack(runtime, "pt-BR").error(), "Atualize o catálogo antes de baixar o pacote.");
  (**runtime.catalog.lock()).push_back(entry());
  EXPECT_EQ(vusk::spell::catalog_pack(runtime, "pt-BR"), entry());
}

// http, ftp, and URLs with a user or password are refused before any fetch, as fetched stays
// empty; an upper-case HTTPS scheme is accepted and the fetch receives it lower-cased.
TEST_F(SpellDownloadTest, addresses_must_be_https_without_credentials) {
  for (const char* url : {"http://packs.example/pt.zip", "https://user@packs.example/pt.zip",
                          "https://:senha@packs.example/pt.zip", "ftp://packs.example/pt.zip"}) {
    auto pack = entry();
    pack.url = url;
    EXPECT_EQ(vusk::spell::install_catalog_pack(runtime, recorder.host(), pack, serve(archive_text())).error(),
              "Use HTTPS no catálogo e nos pacotes, sem credenciais na URL.")
        << url;
  }
  EXPECT_TRUE(fetched.empty());
  auto upper = entry();
  upper.url = "HTTPS://packs.example/pt.zip";
  EXPECT_TRUE(vusk::spell::install_catalog_pack(runtime, recorder.host(), upper, serve(archive_text())));
  EXPECT_EQ(fetched, std::vector<std::string>{"https://packs.example/pt.zip"});
}

TEST_F(SpellDownloadTest, body_is_checked_against_the_entry_before_anything_is_installed) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::string sha;
    bool installs;
  } cases[] = {
      {"matching", archive.size(), vusk::sha256_hex(archive), true},
      {"size_zero_compares_only_the_digest", 0, vusk::sha256_hex(archive), true},
      {"upper_case_digest", archive.size(), [&] {
         auto s = vusk::sha256_hex(archive);
         for (auto& c : s) c = static_cast<char>(std::toupper(c));
         return s;
       }(), true},
      {"size_differs", archive.size() + 1, vusk::sha256_hex(archive), false},
      {"digest_differs", archive.size(), std::string(64, '0'), false},
      {"digest_with_a_blank", archive.size(), vusk::sha256_hex(archive) + " ", false},
  };
  // A size of zero skips the size check, and the digest is compared without regard to case but
  // with no trimming, so a trailing blank fails. A refused body leaves no pt-BR folder; an
  // accepted one writes a pacote.json equal to the entry.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the store each round so that an earlier install cannot satisfy the next case.
    fs::remove_all(store());
    auto pack = entry();
    pack.tamanho = c.size;
    pack.sha256 = c.sha;
    auto result = vusk::spell::install_catalog_pack(runtime, recorder.host(), pack, serve(archive_text()));
    if (c.installs) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(vusk::spell::parse_pack_manifest(read_file(store() / "pt-BR" / "pacote.json")), pack);
    } else {
      EXPECT_EQ(result.error(), "Pacote recusado: tamanho ou SHA-256 diferente do catálogo.");
      EXPECT_FALSE(fs::exists(store() / "pt-BR"));
    }
  }
}

TEST_F(SpellDownloadTest, size_cap_is_enforced_while_reading) {
  // Pieces of 8 << 20 bytes, 8 MiB, keep the number of sink calls small for a body this large.
  std::string at_cap(vusk::spell::kPackDownloadCap, 'z');
  auto pack = entry();
  pack.tamanho = 0;
  // At the cap the body is read whole and only the digest refuses it; one byte more stops the read.
  EXPECT_EQ(vusk::spell::install_catalog_pack(runtime, recorder.host(), pack, serve(at_cap, 8 << 20)).error(),
            "Pacote recusado: tamanho ou SHA-256 diferente do catálogo.");
  at_cap += 'z';
  EXPECT_EQ(vusk::spell::install_catalog_pack(runtime, recorder.host(), pack, serve(std::move(at_cap), 8 << 20)).error(),
            "Download excede o limite do pacote.");
}

TEST_F(SpellDownloadTest, success_reports_progress_publishes_and_reloads) {
  // config.md asks for pt-BR before it is installed, so the first reload leaves nothing active;
  // the install's own reload then activates it.
  write_file(config.path() / "config.md", "---\nspell_active: [\"pt-BR\"]\n---\n");
  open_workspace();
  EXPECT_EQ(vusk::spell::spell_status(runtime)->active, std::vector<std::string>{});
  // Pieces of 100 bytes give many sink calls, yet only one spell-progress event appears.
  ASSERT_TRUE(vusk::spell::install_catalog_pack(runtime, recorder.host(), entry(), serve(archive_text(), 100)));
  recorder.drain();
  EXPECT_EQ(vusk::spell::spell_status(runtime)->active, std::vector<std::string>{"pt-BR"});
  auto events = recorder.events();
  // Reads within 80 ms of each other give one progress event, after the first read.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"spell-loading", "spell-ready", "spell-progress",
                                                     "spell-loading", "spell-ready"}));
  // events[2] is the progress payload; its downloaded count of 100 is the first piece served.
  EXPECT_EQ(events[2].second.dump(), R"({"id":"pt-BR","downloaded":100})");

  auto held = runtime.pack_lock->try_lock();
  // While the lock is held, a second install is refused with the busy message.
  EXPECT_EQ(vusk::spell::install_catalog_pack(runtime, recorder.host(), entry(), serve(archive_text())).error(),
            "Outra operação com pacotes está em andamento.");
}

}  // namespace
