// The spell commands through the router, as the page calls them, with Debian's Portuguese dictionary.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "app_state.hpp"
#include "call_and_wait.hpp"
#include "inert_app_handle.hpp"
#include "router.hpp"
#include "vusk/spell/personal.hpp"
#include "vusk/spell/runtime.hpp"

namespace vusk {
namespace {

namespace fs = std::filesystem;

// An app handle that answers a fixed config directory and records each emitted event as its name,
// a space and the payload's JSON text, under a mutex since events can arrive from the background
// load.
class RecordingHandle : public testing::InertAppHandle {
 public:
  explicit RecordingHandle(fs::path config) : config_(std::move(config)) {}
  fs::path app_config_dir() const override { return config_; }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event + " " + payload.dump());
  }

  // Returns a copy taken under the lock, so the caller reads it without racing later emits.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  fs::path config_;
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// mkdtemp fills the six X's in place and creates the directory; canonical then resolves the path,
// and throws if creation failed.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vusk-spell-XXXXXX").string();
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return fs::canonical(pattern);
}

class SpellCommands : public ::testing::Test {
 protected:
  // Registers the app states, then puts Debian's pt_BR Hunspell pair in the config store under the
  // pt-BR name; copy_file throws if the system dictionary is absent.
  void SetUp() override {
    register_app_states(states_);
    auto store = config_ / "dicionarios" / "pt-BR";
    fs::create_directories(store);
    fs::copy_file("/usr/share/hunspell/pt_BR.aff", store / "pt-BR.aff");
    fs::copy_file("/usr/share/hunspell/pt_BR.dic", store / "pt-BR.dic");
  }
  void TearDown() override {
    fs::remove_all(config_);
    fs::remove_all(root_);
  }

  Answer call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return testing::call_and_wait(states_, handle_, name, std::move(args));
  }
  // Opens the workspace as the page does, then waits for the background load.
  void open_workspace() {
    **states_.state<AppState>().picked_workspace.lock() = root_;
    auto opened = call("ws_open", {{"path", root_.string()}});
    ASSERT_EQ(opened.error, "");
    // Polls spell_status every 5 ms while loading is true, giving up after 12000 tries, that is 60
    // seconds.
    for (int i = 0; i < 12000 && call("spell_status").json["loading"] == true; ++i) ::usleep(5000);
  }

  // Both directories exist before SetUp runs, and TearDown removes them.
  fs::path config_ = make_temp_dir();
  fs::path root_ = make_temp_dir();
  // Members are destroyed in reverse order of declaration, so states_ goes before handle_.
  RecordingHandle handle_{config_};  // outlives the registry, as in the router fixture
  StateRegistry states_;
};

TEST_F(SpellCommands, status_and_events_follow_the_workspace_load) {
  // Before ws_open the status has no workspace, nothing loading and no active dictionary.
  EXPECT_EQ(call("spell_status").json_text, R"({"workspace":null,"loading":false,"active":[],"error":null})");
  open_workspace();
  const std::string workspace = R"({"workspace":)" + nlohmann::json(root_.string()).dump();
  const std::string ready = workspace + R"(,"loading":false,"active":["pt-BR"],"error":null})";
  EXPECT_EQ(call("spell_status").json_text, ready);
  // The events carry the same record, its keys in the same order.
  const std::string loading = workspace + R"(,"loading":true,"active":[],"error":null})";
  // Exactly two events, loading then ready, and loading carries an empty active list.
  EXPECT_EQ(handle_.events(), (std::vector<std::string>{"spell-loading " + loading, "spell-ready " + ready}));
}

TEST_F(SpellCommands, checks_suggestions_and_personal_words) {
  // Before any workspace: nothing is misspelt, nothing suggested, and no personal word can be added.
  EXPECT_EQ(call("spell_check_words", {{"words", {"caza"}}}).json, nlohmann::json::array());
  EXPECT_EQ(call("spell_add_personal", {{"word", "Fulano"}}).error, "Nenhum workspace aberto.");
  open_workspace();

  nlohmann::json sentence = {"A", "caza", "de", "madeira", "fica", "perto", "da", "caza", "e", "da", "iscola"};
  // Each misspelt occurrence is returned, in order, repeats included.
  EXPECT_EQ(call("spell_check_words", {{"words", sentence}}).json, nlohmann::json({"caza", "caza", "iscola"}));
  auto suggested = call("spell_suggest", {{"word", "iscola"}, {"limit", 5}}).json;
  ASSERT_TRUE(suggested.is_array());
  EXPECT_LE(suggested.size(), 5u);
  EXPECT_NE(std::find(suggested.begin(), suggested.end(), "escola"), suggested.end()) << suggested.dump();
  // 4097 words is one over the limit, so the whole call is refused.
  EXPECT_EQ(call("spell_check_words", {{"words", std::vector<std::string>(4097, "a")}}).error,
            "Cada verificação aceita até 4096 palavras.");

  auto file = root_ / "dicionario-pessoal.md";
  EXPECT_EQ(call("spell_check_words", {{"words", {"Fulanildo"}}}).json, nlohmann::json({"Fulanildo"}));
  EXPECT_EQ(call("spell_add_personal", {{"word", "Fulanildo"}}).json, true);
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The first addition creates the file as the template followed by one list line.
  EXPECT_EQ(text, std::string(spell::kPersonalTemplate) + "- Fulanildo\n");
  // A word differing only in case is not added again: the answer is false and the file keeps its
  // size.
  EXPECT_EQ(call("spell_add_personal", {{"word", "fulanildo"}}).json, false);
  EXPECT_EQ(fs::file_size(file), text.size());
  // After the addition both the word and its upper-case form pass.
  EXPECT_EQ(call("spell_check_words", {{"words", {"Fulanildo", "FULANILDO"}}}).json, nlohmann::json::array());
}

TEST_F(SpellCommands, packs_are_listed_and_downloads_wait_for_a_signed_catalogue) {
  // The copied pair shows as an installed pt-BR with a null package, and it is active.
  EXPECT_EQ(call("spell_installed").json,
            nlohmann::json::parse(R"({"packages":[{"id":"pt-BR","pacote":null}],"active":["pt-BR"]})"));
  // With no signed catalogue configured, listing fails and installing asks for the catalogue
  // first.
  EXPECT_EQ(call("spell_catalog").error, "Os downloads estão indisponíveis até configurar o catálogo assinado.");
  EXPECT_EQ(call("spell_install", {{"id", "pt-BR"}}).error, "Atualize o catálogo antes de baixar o pacote.");
  // An id that is well formed but not installed and an id with a space fail with different errors.
  EXPECT_EQ(call("spell_set_active", {{"ids", {"en-US"}}}).error, "Instale o dicionário antes de ativá-lo.");
  EXPECT_EQ(call("spell_set_active", {{"ids", {"a b"}}}).error, "Lista de idiomas ativos inválida.");
  // Removing answers null and empties both the package list and the active list.
  EXPECT_EQ(call("spell_remove", {{"id", "pt-BR"}}).json, nullptr);
  EXPECT_EQ(call("spell_installed").json, nlohmann::json::parse(R"({"packages":[],"active":[]})"));
}

}  // namespace
}  // namespace vusk
