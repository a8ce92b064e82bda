/*
 * Tests word checks and the Runtime that loads dictionaries for a workspace. Word-level tests
 * build EngineData directly from a tiny pack. Runtime tests call start_spell_reload through a
 * RecordingHost whose jobs can be parked, which lets a test see the loading state before it
 * releases and drains them. They then read status, events and the current SpellRecord back. The
 * personal dictionary tests call add_personal_word under the runtime's personal_lock and check the
 * file byte for byte. The active-language tests read and write the spell_active key in config.md
 * front matter.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "spell_fixture.hpp"
#include "vusk/spell/active_languages.hpp"
#include "vusk/spell/checks.hpp"
#include "vusk/spell/dictionary.hpp"
#include "vusk/spell/personal.hpp"
#include "vusk/spell/runtime.hpp"

namespace vusk::spell {
// gtest finds PrintTo by argument-dependent lookup, so it must sit in SpellStatus's namespace.
// Failure messages then show the status as JSON.
void PrintTo(const SpellStatus& s, std::ostream* os) { *os << to_json(s).dump(); }
}  // namespace vusk::spell

namespace {

using namespace spell_test;
using vusk::spell::Runtime;
using vusk::spell::SpellStatus;

vusk::spell::EngineData tiny_engine(std::set<std::string> personal) {
  TempDir dir;
  write_pack(dir.path(), "xx");
  auto d = vusk::spell::read_dictionary_pair(dir.path() / "xx", "xx");
  // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
  // void.
  EXPECT_TRUE(d);
  vusk::spell::EngineData e;
  e.dictionaries.push_back({"xx", std::move(*d)});
  e.personal = std::move(personal);
  return e;
}

TEST(SpellWords, dictionaries_then_personal_words_in_any_case) {
  auto e = tiny_engine({"fulano"});
  EXPECT_TRUE(vusk::spell::is_word_correct(e, "casas"));
  EXPECT_TRUE(vusk::spell::is_word_correct(e, "Ação"));
  EXPECT_FALSE(vusk::spell::is_word_correct(e, "caza"));
  // "fulano" is stored in lowercase yet accepts "Fulano" and "FULANO", so personal words match
  // regardless of case.
  EXPECT_TRUE(vusk::spell::is_word_correct(e, "Fulano"));
  EXPECT_TRUE(vusk::spell::is_word_correct(e, "FULANO"));
}

TEST(SpellWords, a_batch_checked_across_cores_gives_the_single_pass_answer) {
  const auto engine = tiny_engine({"fulano"});
  asio::thread_pool threads(4);
  const vusk::PostJob post = [&](std::function<void()> job) { asio::post(threads, std::move(job)); };
  const std::vector<std::string> pool{"casa", "caza", "ações", "Fulano", "café", "cafe", "ONU", "x1", "casas", "casaa"};
  std::vector<std::string> words;
  for (std::size_t i = 0; i < vusk::spell::kMaxCheckBatch; ++i) {
    // The index spreads the pool unevenly and every 97th word gets a "z". For example, i = 0 gives
    // "casaz", and i = 13 gives (91 + 1) % 10 = 2, "ações".
    words.push_back(pool[(i * 7 + i / 13) % pool.size()] + (i % 97 == 0 ? "z" : ""));
  }
  // Each n must fit within words, which holds kMaxCheckBatch entries, so the largest size assumes
  // that constant is at least 4096.
  for (const std::size_t n : {0, 1, 255, 257, 1000, 4095, 4096}) {
    const std::vector<std::string> batch(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
    std::vector<std::string> single_pass;
    std::size_t pos = 0;
    while (const std::string* w = vusk::spell::next_misspelt_word(engine, batch, pos)) single_pass.push_back(*w);
    EXPECT_EQ(vusk::spell::misspelt_words(engine, batch), single_pass) << n << " words";
    // The same batch spread over four threads must give the same list in the same order.
    EXPECT_EQ(vusk::spell::misspelt_words(engine, batch, post), single_pass) << n << " words on the pool";
  }
}

TEST(SpellWords, personal_items_are_read_only_from_plain_dash_lines) {
  auto words = vusk::spell::personal_words(
      "---\nvusk: 1\n---\n- Fulano\r\n* estrela\n  - recuado\n-colado\n- duas palavras\n- espaço \n- fulano");
  // The expected set shows what is dropped: "- Fulano\r" (the carriage return stays on the line),
  // the asterisk and indented items, the dash with no space, and two words. The trailing space
  // after "espaço" is trimmed.
  EXPECT_EQ(words, (std::set<std::string>{"espaço", "fulano"}));
}

class SpellRuntimeTest : public ::testing::Test {
 protected:
  SpellRuntimeTest() : recorder(config.path(), program.path()) {}

  fs::path store() const { return config.path() / "dicionarios"; }
  void set_active(const std::string& json) { write_file(config.path() / "config.md", "---\nspell_active: " + json + "\n---\n"); }
  SpellStatus status() { return *vusk::spell::spell_status(runtime); }
  std::shared_ptr<vusk::spell::SpellRecord> record() { return *vusk::spell::current_spell_record(runtime); }
  // The record of the workspace with the shipped Brazilian Portuguese pair loaded.
  std::shared_ptr<vusk::spell::SpellRecord> real_dictionary_record() {
    install_system_pack(store(), "pt-BR");
    set_active(R"(["pt-BR"])");
    open_workspace(workspace.path());
    recorder.drain();
    return record();
  }
  void open_workspace(const fs::path& root) {
    ASSERT_TRUE(vusk::spell::start_spell_reload(runtime, recorder.host(), root));
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    // Pairs each event name with its payload's workspace, so a test can tell which load announced
    // what.
    for (const auto& [name, payload] : recorder.events()) names.push_back(name + " " + payload["workspace"].get<std::string>());
    return names;
  }

  TempDir config, program, workspace;
  Runtime runtime;
  RecordingHost recorder;  // declared last: its pool ends before the runtime goes
};

TEST_F(SpellRuntimeTest, status_goes_from_no_record_to_loading_to_ready_with_events_in_order) {
  EXPECT_EQ(status(), SpellStatus{});
  write_pack(store(), "pt-BR");
  recorder.park_jobs();
  open_workspace(workspace.path());
  // While jobs are parked, the status shows the workspace as loading with no active ids and no
  // error.
  EXPECT_EQ(status(), (SpellStatus{workspace.path().string(), true, {}, std::nullopt}));
  recorder.release_jobs();
  recorder.drain();
  EXPECT_EQ(status(), (SpellStatus{workspace.path().string(), false, {"pt-BR"}, std::nullopt}));
  auto events = recorder.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "spell-loading");
  EXPECT_EQ(events[0].second["loading"], true);
  EXPECT_EQ(events[1].first, "spell-ready");
  EXPECT_EQ(events[1].second["active"], nlohmann::ordered_json::array({"pt-BR"}));
}

TEST_F(SpellRuntimeTest, a_superseded_load_is_never_announced) {
  TempDir second;
  write_pack(store(), "pt-BR");
  recorder.park_jobs();
  open_workspace(workspace.path());
  auto first = record();
  open_workspace(second.path());
  // A pack change that saw the first record does nothing now that the second one is current.
  ASSERT_TRUE(vusk::spell::start_spell_reload(runtime, recorder.host(), first->root(), first));
  recorder.release_jobs();
  recorder.drain();
  // The first workspace is announced as loading but never as ready, and the stale reload for it
  // emits nothing.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"spell-loading " + workspace.path().string(),
                                                     "spell-loading " + second.path().string(),
                                                     "spell-ready " + second.path().string()}));
  EXPECT_EQ(status().workspace, second.path().string());
}

TEST_F(SpellRuntimeTest, pack_change_reloads_the_current_workspace) {
  write_pack(store(), "pt-BR");
  ASSERT_TRUE(vusk::spell::reload_after_pack_change(runtime, recorder.host()));  // no record: nothing
  EXPECT_TRUE(recorder.events().empty());
  open_workspace(workspace.path());
  recorder.drain();
  ASSERT_TRUE(vusk::spell::reload_after_pack_change(runtime, recorder.host()));
  recorder.drain();
  // Four events: loading and ready for the first open, then again for the pack-change reload.
  EXPECT_EQ(event_names().size(), 4u);
  EXPECT_EQ(status().active, std::vector<std::string>{"pt-BR"});
}

// A missing pack is skipped, but a file where a pack folder should be fails the whole load and
// leaves the loaded list empty.
TEST_F(SpellRuntimeTest, active_ids_without_a_pack_are_skipped_and_a_file_in_their_place_fails) {
  struct Case {
    const char* active;
    std::vector<std::string> loaded;
    std::optional<std::string> error;
  } cases[] = {
      {R"(["xx","pt-BR"])", {"pt-BR"}, std::nullopt},  // xx is not installed
      {R"(["xx"])", {}, std::nullopt},
      {R"(["en-US","pt-BR"])", {}, "caminho inválido: en-US"},
  };
  write_pack(store(), "pt-BR");
  write_file(store() / "en-US", "not a folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.active);
    set_active(c.active);
    open_workspace(workspace.path());
    recorder.drain();
    // The same workspace is reopened for each case, so each status reflects only that case's
    // active list.
    EXPECT_EQ(status(), (SpellStatus{workspace.path().string(), false, c.loaded, c.error}));
  }
}

TEST_F(SpellRuntimeTest, checks_and_suggestions_follow_the_engine_state) {
  write_pack(store(), "pt-BR");
  write_pack(store(), "en-US", "SET UTF-8\nTRY aeiou\n", "2\ncasal\nhouse\n");
  set_active(R"(["pt-BR","en-US"])");
  // With no record, the check answers an empty list rather than an error.
  EXPECT_EQ(vusk::spell::misspelt_words(nullptr, {"caza"}), std::vector<std::string>{});

  recorder.park_jobs();
  open_workspace(workspace.path());
  // While the record is still loading, checks report nothing and suggestions are empty.
  EXPECT_EQ(vusk::spell::misspelt_words(record().get(), {"caza"}), std::vector<std::string>{});
  EXPECT_EQ(vusk::spell::suggestions(record().get(), "caza", 5), std::vector<std::string>{});
  recorder.release_jobs();
  recorder.drain();

  auto r = record();
  // Duplicates are reported in input order. "house" passes through the en-US list, so every active
  // dictionary is consulted, and "ONU" passes as an all-caps token.
  EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {"caza", "casa", "house", "ONU", "caza", "cassa"}),
            (std::vector<std::string>{"caza", "caza", "cassa"}));
  auto found = vusk::spell::suggestions(r.get(), "casaa", 20);
  ASSERT_TRUE(found);
  EXPECT_EQ(std::count(found->begin(), found->end(), "casa"), 1);
  // "casal" exists only in the en-US list written above, so its presence shows suggestions are
  // merged across dictionaries, and "casa" must not repeat.
  EXPECT_NE(std::find(found->begin(), found->end(), "casal"), found->end());
  // The limit caps the count, a limit of zero gives none, and a correct word gets no suggestions.
  EXPECT_EQ(vusk::spell::suggestions(r.get(), "casaa", 1)->size(), 1u);
  EXPECT_TRUE(vusk::spell::suggestions(r.get(), "casaa", 0)->empty());
  EXPECT_TRUE(vusk::spell::suggestions(r.get(), "casa", 5)->empty());

  // No limit means 5, and a request above 20 is clamped to 20.
  EXPECT_EQ(vusk::spell::suggestion_limit(std::nullopt), 5u);
  EXPECT_EQ(vusk::spell::suggestion_limit(50), 20u);
  // 4096 words pass and 4097 fail, so the batch limit is inclusive.
  EXPECT_TRUE(vusk::spell::check_batch_size(std::vector<std::string>(4096, "a")));
  EXPECT_EQ(vusk::spell::check_batch_size(std::vector<std::string>(4097, "a")).error(),
            "Cada verificação aceita até 4096 palavras.");
}

TEST_F(SpellRuntimeTest, a_misspelling_the_quick_passes_barely_serve_still_gets_a_full_list_of_real_words) {
  auto r = real_dictionary_record();
  asio::thread_pool threads(4);
  const vusk::PostJob post = [&](std::function<void()> job) { asio::post(threads, std::move(job)); };
  struct Case {
    std::string word, nearest;
  };
  // Each misspelling swaps two adjacent letters. A capital first letter must carry over to every
  // suggestion.
  for (const Case& c : {Case{"aanrquizar", "anarquizar"}, Case{"Aanrquizar", "Anarquizar"},
                        Case{"bnacroftíase", "bancroftíase"}}) {
    auto found = vusk::spell::suggestions(r.get(), c.word, 5);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 5u) << c.word;
    // Working on the pool must give exactly the single-thread list, order included.
    EXPECT_EQ(vusk::spell::suggestions(r.get(), c.word, 5, post), found) << c.word << " on the pool";
    EXPECT_EQ(found->front(), c.nearest);
    // Five distinct suggestions, each one itself a correct word.
    EXPECT_EQ(std::set<std::string>(found->begin(), found->end()).size(), 5u) << c.word;
    for (const auto& s : *found) {
      EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {s}), std::vector<std::string>{}) << s;
      // A suggestion starts uppercase exactly when the misspelling starts with 'A'.
      EXPECT_EQ(std::isupper(static_cast<unsigned char>(s.front())) != 0, c.word.front() == 'A') << s;
    }
  }
}

TEST_F(SpellRuntimeTest, the_real_dictionary_knows_the_product_words_and_offers_no_split_into_non_words) {
  auto r = real_dictionary_record();
  EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {"Brask", "Loft", "Ctrl", "md", "workspace", "cards", "plugins", "canvas"}),
            std::vector<std::string>{});
  auto found = vusk::spell::suggestions(r.get(), "escrver", 20);
  ASSERT_TRUE(found);
  ASSERT_FALSE(found->empty());
  EXPECT_EQ(found->front(), "escrever");
  for (const auto& s : *found) {
    std::vector<std::string> pieces;
    // Splits a suggestion on spaces. For "a b", pieces are "a" (at = 0, end = 1) and "b" (at = 2,
    // end = 3). The loop ends when at becomes 4, past the size. A suggestion without spaces yields
    // itself.
    for (std::size_t at = 0; at <= s.size();) {
      const std::size_t end = std::min(s.find(' ', at), s.size());
      pieces.emplace_back(s.substr(at, end - at));
      at = end + 1;
    }
    // Each piece must be a word, so a split never offers a non-word.
    EXPECT_EQ(vusk::spell::misspelt_words(r.get(), pieces), std::vector<std::string>{}) << s;
  }
}

TEST_F(SpellRuntimeTest, personal_word_is_added_once_and_accepted_at_once) {
  write_pack(store(), "pt-BR");
  auto file = workspace.path() / "dicionario-pessoal.md";
  recorder.park_jobs();
  open_workspace(workspace.path());
  EXPECT_EQ(vusk::spell::add_personal_word(*record(), *runtime.personal_lock, "Fulano").error(),
            "O corretor está carregando.");
  EXPECT_FALSE(fs::exists(file));
  recorder.release_jobs();
  recorder.drain();

  auto r = record();
  EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {"Fulano"}), std::vector<std::string>{"Fulano"});
  // The surrounding spaces are trimmed. The file is created from the template plus one item line.
  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, " Fulano "), true);
  EXPECT_EQ(read_file(file), std::string(vusk::spell::kPersonalTemplate) + "- Fulano\n");
  // Pinning the template length keeps the size-cap arithmetic in the next test anchored.
  EXPECT_EQ(vusk::spell::kPersonalTemplate.size(), 65u);
  EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {"fulano", "FULANO"}), std::vector<std::string>{});

  // A line typed by hand, without its final line feed, counts on the next addition.
  write_file(file, read_file(file) + "- Beltrano");
  auto before = read_file(file);
  // "beltrano" matches the hand-typed "Beltrano" regardless of case, so it answers false and
  // leaves the file unchanged.
  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, "beltrano"), false);
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, "Ciclano"), true);
  // The missing line feed is written before the new item.
  EXPECT_EQ(read_file(file), before + "\n- Ciclano\n");

  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, "duas palavras").error(),
            "erro de E/S: Digite uma única palavra.");

  // A letter typed with a combining accent is the composed letter: kept composed, and found either way.
  before = read_file(file);
  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, "Jose\u0301"), true);
  // The stored line holds the composed é (U+00E9), not e followed by the combining accent.
  EXPECT_EQ(read_file(file), before + "- Jos\u00e9\n");
  // The duplicate check compares normalized, case-folded forms.
  EXPECT_EQ(vusk::spell::add_personal_word(*r, *runtime.personal_lock, "jos\u00e9"), false);
  EXPECT_EQ(vusk::spell::misspelt_words(r.get(), {"Jos\u00e9"}), std::vector<std::string>{});
}

TEST_F(SpellRuntimeTest, personal_dictionary_size_limit_holds_before_and_after_an_addition) {
  auto file = workspace.path() / "dicionario-pessoal.md";
  std::string full = std::string(vusk::spell::kPersonalTemplate) + "- fulano\n";
  // Template, then "- fulano\n", then x's and a final line feed, sized so the total is exactly
  // kPersonalFileCap bytes.
  full += std::string(vusk::spell::kPersonalFileCap - full.size() - 1, 'x') + "\n";
  ASSERT_EQ(full.size(), vusk::spell::kPersonalFileCap);
  write_file(file, full);
  open_workspace(workspace.path());
  recorder.drain();
  EXPECT_EQ(status().error, std::nullopt);  // exactly 1 MiB still loads
  // A duplicate answers false even at the cap, since nothing is written. A new word would push
  // past the cap, so it is refused and the file stays as it was.
  EXPECT_EQ(vusk::spell::add_personal_word(*record(), *runtime.personal_lock, "Fulano"), false);
  EXPECT_EQ(vusk::spell::add_personal_word(*record(), *runtime.personal_lock, "Beltrano").error(),
            "arquivo grande demais: dicionario-pessoal.md");
  EXPECT_EQ(read_file(file), full);

  // One byte over the cap makes the load itself fail, with the error in the status.
  write_file(file, full + "x");
  open_workspace(workspace.path());
  recorder.drain();
  EXPECT_EQ(status().error, "arquivo grande demais: dicionario-pessoal.md");
  // After a failed load, an addition answers the load's error.
  EXPECT_EQ(vusk::spell::add_personal_word(*record(), *runtime.personal_lock, "Beltrano").error(),
            "arquivo grande demais: dicionario-pessoal.md");
}

class SpellActiveLanguagesTest : public ::testing::Test {
 protected:
  // Only a config folder is given here; a test may set program_dir later.
  SpellActiveLanguagesTest() : recorder(config.path()) {}
  fs::path config_md() const { return config.path() / "config.md"; }
  TempDir config;
  RecordingHost recorder;
};

TEST_F(SpellActiveLanguagesTest, stored_list_is_read_with_its_rules) {
  // Builds a JSON list of n ids; n = 2 gives ["l0","l1"].
  auto ids16 = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? ",\"l" : "\"l") + std::to_string(i) + "\"";
    return s + "]";
  };
  // With no file, no key or no front matter the default list is pt-BR. An explicit empty list
  // stays empty. More than 16 ids, repeats, underscores or ids of 33 characters are refused.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no config.md
    std::variant<std::vector<std::string>, std::string> expected;
  } cases[] = {
      {"no_file", std::nullopt, std::vector<std::string>{"pt-BR"}},
      {"no_key", "---\nvusk: 1\nlast: \"/x\"\n---\n", std::vector<std::string>{"pt-BR"}},
      {"no_front_matter", "spell_active: [\"en-US\"]\n", std::vector<std::string>{"pt-BR"}},
      {"empty_list", "---\nspell_active: []\n---\n", std::vector<std::string>{}},
      {"spaces_inside", "---\nspell_active: [ \"en-US\" , \"pt-BR\" ]\n---\n",
       std::vector<std::string>{"en-US", "pt-BR"}},
      {"crlf", "---\r\nspell_active: [\"en-US\"]\r\n---\r\n", std::vector<std::string>{"en-US"}},
      {"sixteen", "---\nspell_active: " + ids16(16) + "\n---\n", std::vector<std::string>{}},
      {"seventeen", "---\nspell_active: " + ids16(17) + "\n---\n", "Lista de idiomas ativos inválida."},
      {"repeated", "---\nspell_active: [\"a\",\"a\"]\n---\n", "Lista de idiomas ativos inválida."},
      {"underscore", "---\nspell_active: [\"pt_BR\"]\n---\n", "Lista de idiomas ativos inválida."},
      {"too_long", "---\nspell_active: [\"" + std::string(33, 'a') + "\"]\n---\n",
       "Lista de idiomas ativos inválida."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(config_md());
    if (c.file) write_file(config_md(), *c.file);
    auto got = vusk::spell::read_active_languages(recorder.host());
    if (auto* error = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *error);
    } else if (std::string(c.name) == "sixteen") {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->size(), 16u);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, std::get<std::vector<std::string>>(c.expected));
    }
  }
  write_file(config_md(), "---\nspell_active: [\"pt-BR\"] extra\n---\n");
  // Text after the closing bracket makes the stored list invalid.
  EXPECT_FALSE(vusk::spell::read_active_languages(recorder.host()));
}

TEST_F(SpellActiveLanguagesTest, writing_keeps_the_rest_of_the_file) {
  // Writing adds the key to the end of the front matter, creating one with vusk and kind keys when
  // missing. It replaces an existing key in place of its old line, turns CRLF into LF, and keeps
  // the body.
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {
      {"", "---\nvusk: 1\nkind: config\nspell_active: [\"en-US\",\"pt-BR\"]\n---\n"},
      {"---\nvusk: 1\nlast: \"/w\"\n---\n\n# Workspaces recentes\n\n- /w\n",
       "---\nvusk: 1\nlast: \"/w\"\nspell_active: [\"en-US\",\"pt-BR\"]\n---\n\n# Workspaces recentes\n\n- /w\n"},
      {"---\r\nspell_active: [ \"xx\" ]\r\nkind: config\r\n---\r\nfim\r\n",
       "---\nkind: config\nspell_active: [\"en-US\",\"pt-BR\"]\n---\nfim\n"},
      {"texto solto\n", "---\nvusk: 1\nkind: config\nspell_active: [\"en-US\",\"pt-BR\"]\n---\ntexto solto\n"},
  };
  for (const auto& c : cases) {
    if (*c.before) write_file(config_md(), c.before);
    else fs::remove(config_md());
    ASSERT_TRUE(vusk::spell::write_active_languages(recorder.host(), {"en-US", "pt-BR"}));
    EXPECT_EQ(read_file(config_md()), c.after);
  }
}

TEST_F(SpellActiveLanguagesTest, dictionaries_folder_beside_the_program_wins_when_it_exists) {
  TempDir program;
  recorder.host().program_dir = program.path();
  // Without a dicionarios folder beside the program, the one in the config folder is used.
  EXPECT_EQ(vusk::spell::dictionaries_dir(recorder.host()), config.path() / "dicionarios");
  fs::create_directories(program.path() / "dicionarios");
  EXPECT_EQ(vusk::spell::dictionaries_dir(recorder.host()), program.path() / "dicionarios");
}

}  // namespace
