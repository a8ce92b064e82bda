#include "vusk/block_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "storage_fixture.hpp"

namespace vusk {

// Lets gtest print a failed SearchHit comparison as JSON.
void PrintTo(const SearchHit& hit, std::ostream* out) { *out << nlohmann::json(hit).dump(); }

namespace {

class BlockSearch : public testing::TempWorkspace {
 protected:
  // Records a failure and returns no hits when the search errors, so later checks compare against
  // an empty list.
  std::vector<SearchHit> search(std::string_view query, const SearchOptions& options = {}, std::size_t limit = 500) {
    auto hits = search_workspace(root_, query, limit, options, false);
    EXPECT_TRUE(hits.has_value()) << (hits ? "" : testing::sentence(hits.error()));
    return hits ? *hits : std::vector<SearchHit>{};
  }
  // A page with groups, tags, ratings, an arrow and contact cards, shared with the page's twin's tests.
  static std::string context_page() {
    return slurp(std::filesystem::path(VUSK_SOURCE_DIR) / "tests/fixtures/pages/search/context-page.md");
  }
  static std::vector<std::string> places(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.path + ":" + std::to_string(h.line));
    return out;
  }
  static std::vector<std::string> texts(const std::vector<SearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.text);
    return out;
  }
};

TEST_F(BlockSearch, walk_order_names_and_classification) {
  // Only .md files count, with any case in the extension: Notes.MD is found but notes.markdown is
  // not, and .vusk is never walked.
  put("board.md", "alvo raiz\n");
  put("Notes.MD", "ALVO maiúsculo\n");
  put("notes.markdown", "alvo\n");
  put("a/board.md", "alvo em a\n");
  put("a/docs/x.md", "alvo doc\n");
  put("a/docs/old/y.md", "alvo velho\n");
  put("a/b/board.md", "alvo em b\n");
  put("ab/board.md", "alvo em ab\n");
  put("b/board.md", "alvo\n\nde novo alvo\n");
  put("logs/2024-01-01.md", "alvo log\n");
  put("topics/topic_ab12cd34.md", "alvo tópico\n");
  put("topics/topic_AB12CD34.md", "alvo outro\n");
  put(".vusk/x.md", "alvo\n");
  put(".sync_ab12cd34/board.md", "alvo sync\n");
  put(".sync_AB12CD34/board.md", "alvo\n");

  // Leading and trailing spaces are dropped and case is ignored; root files come first (Notes.MD
  // before board.md by byte order), then folders topics, logs, b, ab, a.
  EXPECT_EQ(places(search("  ALVO ")),
            (std::vector<std::string>{"Notes.MD:1", "board.md:1", "topics/topic_AB12CD34.md:1",
                                      "topics/topic_ab12cd34.md:1", "logs/2024-01-01.md:1", "b/board.md:1",
                                      "b/board.md:3", "ab/board.md:1", "a/board.md:1", "a/docs/x.md:1",
                                      "a/docs/old/y.md:1", "a/b/board.md:1"}));

  struct Case {
    const char* name;
    SearchOptions options;
    std::vector<std::string> expected;
  } cases[] = {
      {"page a alone", {.page = "a"}, {"a/board.md:1", "a/docs/x.md:1"}},
      {"page a and below", {.page = "a", .descendants = true},
       {"a/board.md:1", "a/docs/x.md:1", "a/docs/old/y.md:1", "a/b/board.md:1"}},
      {"documents", {.kind = SearchLocationKind::Document}, {"topics/topic_ab12cd34.md:1", "a/docs/x.md:1"}},
      {"logs", {.kind = SearchLocationKind::Log}, {"logs/2024-01-01.md:1"}},
      {"synced pages with contextual", {.kind = SearchLocationKind::Page, .contextual = true},
       {"board.md:1", "b/board.md:1", "b/board.md:3", "ab/board.md:1", "a/board.md:1", "a/b/board.md:1",
        ".sync_ab12cd34/board.md:1"}},
      {"a trailing slash matches no owner", {.page = "a/"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(places(search("alvo", c.options)), c.expected) << c.name;
  }
}

TEST_F(BlockSearch, limits_empty_queries_and_refused_pages) {
  put("board.md", "x\nx\nx\n");
  // A blank query and a limit of 0 both give no hits, and a limit of 2 keeps the first two lines.
  EXPECT_TRUE(search("   ").empty());
  EXPECT_TRUE(search("x", {}, 0).empty());
  EXPECT_EQ(places(search("x", {}, 2)), (std::vector<std::string>{"board.md:1", "board.md:2"}));
  // A page path that climbs out of the workspace is an error, whereas a page that does not exist
  // just gives no hits.
  auto refused = search_workspace(root_, "x", 10, {.page = "../x"}, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(testing::sentence(refused.error()), "caminho inválido: ../x");
  EXPECT_TRUE(search("x", {.page = "missing"}).empty());
}

TEST_F(BlockSearch, files_up_to_two_mebibytes_are_searched) {
  // A file of exactly kSearchFileCap bytes is searched; one byte more and the file is skipped
  // whole.
  std::string exact(kSearchFileCap, 'a');
  exact.replace(0, 6, "agulha");
  put("exact.md", exact);
  put("over.md", exact + "a");
  EXPECT_EQ(places(search("agulha")), std::vector<std::string>{"exact.md:1"});
}

TEST_F(BlockSearch, links_are_never_followed_and_unreadable_files_are_skipped) {
  put("real/board.md", "alvo\n");
  // Neither the folder link nor the file link is followed, and bad.md is skipped whole because it
  // is not valid UTF-8.
  std::filesystem::create_directory_symlink(root_ / "real", root_ / "link");
  std::filesystem::create_symlink(root_ / "real/board.md", root_ / "file.md");
  put("bad.md", std::string("alvo \xFF\n"));
  EXPECT_EQ(places(search("alvo")), std::vector<std::string>{"real/board.md:1"});
}

TEST_F(BlockSearch, line_hits_are_lower_cased_trimmed_and_cut) {
  const std::string long_line = "  ÁGUA " + std::string(300, 'z') + "  ";
  put("board.md", "\xEF\xBB\xBF" "Çà ΣΟΦΙΑ İstanbul\r\n" + long_line + "\r\nsem\n");
  // Line endings of \r\n are handled and line numbers start at 1; the hit text is trimmed and cut
  // to 200 characters, "ÁGUA " plus 195 z, counting characters rather than bytes.
  const auto hits = search("água");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line, 2u);
  EXPECT_EQ(hits[0].text, "ÁGUA " + std::string(195, 'z'));
  EXPECT_EQ(texts(search("çà σοφια")), std::vector<std::string>{"\xEF\xBB\xBF" "Çà ΣΟΦΙΑ İstanbul"});
  EXPECT_EQ(search("i\xCC\x87stanbul").size(), 1u);
  // The query is one letter longer than the word on the line, so nothing matches.
  EXPECT_EQ(search("σοφιας").size(), 0u);
  // Letters outside ASCII that lower-case into ASCII still match.
  put("k.md", "dez \xE2\x84\xAA" "ELVIN\n");
  // Case folding maps the sign at the start of the word to plain k, so an ASCII query finds it.
  EXPECT_EQ(places(search("kelvin")), std::vector<std::string>{"k.md:1"});
}

// Contextual hits carry the card id and related labels; lines outside cards and a card without an
// id get neither. plain/board.md comes first because later folder names come first.
TEST_F(BlockSearch, contextual_pages_tie_lines_to_cards_and_related_labels) {
  put("p/board.md", context_page());
  put("plain/board.md", "::: card id=c_p type=note\nalvo simples\n:::\n");
  const auto hits = search("alvo", {.contextual = true});
  std::vector<SearchHit> expected = {
      {"plain/board.md", 2, "alvo simples", std::nullopt, {}},
      {"p/board.md", 6, "intro alvo", std::nullopt, {}},
      {"p/board.md", 9, "alvo no grupo", "c_a", {"segundo cartão"}},
      {"p/board.md", 35, "alvo ligado à tag", "c_x", {"#Work · #work · @ana"}},
      {"p/board.md", 38, "alvo sem id", std::nullopt, {}},
      {"p/board.md", 41, "alvo à esquerda", "c_l", {"no meio"}},
  };
  EXPECT_EQ(hits, expected);
  // Without `contextual` the same page is searched by lines only.
  for (const auto& hit : search("alvo")) EXPECT_FALSE(hit.cardId.has_value());
}

TEST_F(BlockSearch, marker_searches_find_tags_mentions_and_ratings) {
  put("p/board.md", context_page());
  put("q/board.md", "::: card id=c_q type=tag\n#WORK\n:::\n");
  put("q/docs/d.md", "::: card id=c_d type=tag\n#work\n:::\n");
  struct Case {
    const char* query;
    SearchOptions options;
    std::vector<std::string> texts;
  } cases[] = {
      {"", {.block = BlockFilter::Tag}, {"#WORK", "#Work", "#work"}},
      {"#WO", {.block = BlockFilter::Tag, .suggestions = true}, {"#WORK"}},
      {"@", {.block = BlockFilter::Mention}, {"@ana"}},
      {"", {.block = BlockFilter::Rating}, {"★ 3/5", "★ +3/5", "★ 03/5"}},
      {"★3", {.block = BlockFilter::Rating}, {"★ 3/5"}},
      {"6", {.block = BlockFilter::Rating}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(search(c.query, c.options)), c.texts) << c.query;
  }
  const auto tag = search("work", {.block = BlockFilter::Tag});
  ASSERT_FALSE(tag.empty());
  EXPECT_EQ(tag.back().line, 14u);
  EXPECT_EQ(tag.back().cardId, "c_t");
  EXPECT_EQ(tag.back().context, std::vector<std::string>{"alvo ligado à tag"});
}

TEST_F(BlockSearch, a_long_group_chain_gives_at_most_eight_distinct_labels) {
  std::string page;
  // 40 cards in one group; cards 1 and 2 both read "rótulo 1", so deduplication leaves "rótulo 1"
  // and then 3 to 9, and the cap stops at eight labels.
  for (int i = 0; i < 40; ++i) {
    page += "::: card id=c_" + std::to_string(i) + " type=note groupId=g\n" +
            (i == 0 ? std::string("alvo") : i == 2 ? std::string("rótulo 1") : "rótulo " + std::to_string(i)) + "\n:::\n";
  }
  put("board.md", page);
  const auto hits = search("alvo", {.contextual = true});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].context, (std::vector<std::string>{"rótulo 1", "rótulo 3", "rótulo 4", "rótulo 5", "rótulo 6",
                                                       "rótulo 7", "rótulo 8", "rótulo 9"}));
}

TEST_F(BlockSearch, synced_pages_group_all_their_cards) {
  // In a synced page every card is related, so the other card's text becomes the hit's context
  // even without a group id.
  put(".sync_ab12cd34/board.md", "::: card id=c_1 type=note\nalvo\n:::\n::: card id=c_2 type=note\nvizinho\n:::\n");
  const auto hits = search("alvo", {.contextual = true});
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].context, std::vector<std::string>{"vizinho"});
}

TEST_F(BlockSearch, many_files_give_the_hits_of_one_walk_in_its_order_and_cap) {
  // Pages of four kinds of line: a dotted capital I, a Kelvin sign, their ASCII forms, neither.
  const char* variants[] = {"\xC4\xB0STANBUL \xE2\x84\xAA" "ELVIN", "dez \xE2\x84\xAA" "elvin", "Istanbul Kelvin", "nada"};
  struct Line {
    std::string path;
    std::uint64_t line;
    int variant;
    std::string card;
  };
  std::vector<Line> walk;  // every line holding a variant, in walk order: later folder names first
  // Pages p1000 to p1119 each hold i%3+1 grouped note cards and one tag card whose case and number
  // vary with i.
  for (int i = 0; i < 120; ++i) {
    const std::string path = "p" + std::to_string(1000 + i) + "/board.md";
    std::string page = "---\ntitle: P\n---\n";
    for (int c = 0; c <= i % 3; ++c) {
      page += "::: card id=c_" + std::to_string(c) + " type=note groupId=g\n" + std::string(variants[(i + c) % 4]) +
              "\n" + std::string(c, '\n') + "#Tag" + std::to_string((i + c) % 5) + "\n:::\n";
    }
    page += "::: card id=t type=tag\n" + std::string(i % 2 ? "#TAG" : "#tag") + std::to_string(i % 7) + "\n:::\n";
    put(path, page);
  }
  for (int i = 119; i >= 0; --i) {
    std::uint64_t line = 4;
    for (int c = 0; c <= i % 3; ++c) {
      walk.push_back({"p" + std::to_string(1000 + i) + "/board.md", line + 1, (i + c) % 4, "c_" + std::to_string(c)});
      line += 4 + c;
    }
  }
  const auto expected = [&](std::initializer_list<int> variants_hit, std::size_t limit) {
    std::vector<std::string> out;
    for (const auto& l : walk) {
      if (out.size() < limit && std::find(variants_hit.begin(), variants_hit.end(), l.variant) != variants_hit.end()) {
        out.push_back(l.path + ":" + std::to_string(l.line));
      }
    }
    return out;
  };
  struct Case {
    const char* query;
    std::initializer_list<int> variants;
  } cases[] = {
      {"i\xCC\x87stanbul", {0}}, {"istanbul", {2}}, {"kelvin", {0, 1, 2}}, {"\xE2\x84\xAA" "elvin", {0, 1, 2}},
      {"istanbul k", {2}},       {"nada", {3}},
  };
  for (const auto& c : cases) {
    for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, kNoSearchLimit}) {
      EXPECT_EQ(places(search(c.query, {}, limit)), expected(c.variants, limit)) << c.query << " " << limit;
      const auto contextual = search(c.query, {.contextual = true}, limit);
      EXPECT_EQ(places(contextual), expected(c.variants, limit)) << c.query << " contextual " << limit;
      // Steps w past walk entries of other variants so each contextual hit is paired with its own
      // walk line and card id.
      for (std::size_t k = 0, w = 0; k < contextual.size(); ++k, ++w) {
        while (std::find(c.variants.begin(), c.variants.end(), walk[w].variant) == c.variants.end()) ++w;
        EXPECT_EQ(contextual[k].cardId, walk[w].card) << c.query << " hit " << k;
      }
    }
  }
  // Marker suggestions are distinct over the whole search, first come first kept.
  std::vector<std::string> tags;
  std::set<std::string> seen;
  // Tags are seen from p1119 down; folding to lower case keeps the first spelling of each of the 7
  // numbers, and a limit of 3 keeps the first three.
  for (int i = 119; i >= 0; --i) {
    const std::string entry = std::string(i % 2 ? "#TAG" : "#tag") + std::to_string(i % 7);
    std::string lower = entry;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (seen.insert(lower).second) tags.push_back(entry);
  }
  EXPECT_EQ(texts(search("#tag", {.block = BlockFilter::Tag, .suggestions = true})), tags);
  EXPECT_EQ(texts(search("#tag", {.block = BlockFilter::Tag, .suggestions = true}, 3)),
            std::vector<std::string>(tags.begin(), tags.begin() + 3));
}

TEST_F(BlockSearch, a_deep_tree_gives_the_hits_of_one_walk_in_its_order_and_cap) {
  // Three levels of folders, pages at each; a folder's files come first, then its folders, later names first.
  std::vector<std::string> walk;
  const auto add_page = [&](const std::string& dir, int n) {
    const std::string path = dir + "/board.md";
    put(path, "nada\nalvo " + std::to_string(n) + "\n" + (n % 3 == 0 ? "outro alvo\n" : ""));
    walk.push_back(path + ":2");
    if (n % 3 == 0) walk.push_back(path + ":3");
  };
  int n = 0;
  for (int a = 5; a >= 0; --a) {
    const std::string da = "t" + std::to_string(a);
    add_page(da, n++);
    // Only even-numbered s folders hold a page of their own, so some folders contribute only
    // through their f children.
    for (int b = 7; b >= 0; --b) {
      const std::string db = da + "/s" + std::to_string(b);
      if (b % 2 == 0) add_page(db, n++);
      for (int c = 7; c >= 0; --c) add_page(db + "/f" + std::to_string(c), n++);
    }
  }
  // Limits below, inside and past the hit count must cut the same walk in both line and contextual
  // modes.
  for (const std::size_t limit : {std::size_t{1}, std::size_t{37}, std::size_t{300}, kNoSearchLimit}) {
    const std::vector<std::string> expected(walk.begin(), walk.begin() + std::min(limit, walk.size()));
    for (const SearchOptions& options : {SearchOptions{}, SearchOptions{.contextual = true}}) {
      EXPECT_EQ(places(search("ALVO", options, limit)), expected) << limit;
    }
  }
}

TEST_F(BlockSearch, link_sources_lists_pages_and_documents_once_each) {
  put("board.md", "a [[x]]\nb [[y]]\n");
  put("a/docs/d.md", "[[z]]\n");
  put("logs/2024-01-01.md", "[[x]]\n");
  put("other.md", "[[x]]\n");
  put(".sync_ab12cd34/board.md", "[[x]]\n");
  put("n/board.md", "[ [x]\n");
  // The last argument true lists each page or document holding "[[" once, at its first line; the
  // log, the loose other.md and the "[ [x]" line are left out.
  auto hits = search_workspace(root_, "[[", kNoSearchLimit, {}, true);
  ASSERT_TRUE(hits.has_value());
  EXPECT_EQ(places(*hits), (std::vector<std::string>{"board.md:1", "a/docs/d.md:1", ".sync_ab12cd34/board.md:1"}));
}

TEST(SearchCards, attributes_and_geometry) {
  struct Case {
    std::string attrs;
    bool has_card;
    bool has_geometry;
    std::string label_source;  // the `from` attribute, to check value reading
  } cases[] = {
      {"id=c type=note contactId=k x=1 y=2 w=3 h=4 from=\"a \\\"b\\\"\"", true, true, "a \"b\""},
      {"id=c type=note contactId=k x=1 y=2 w=0 h=4 from=x", true, false, "x"},
      {"id=c type=arrow contactId=k x=1 y=2 w=3 h=4 from=\"\"bad", true, false, ""},
      {"id=c type=note contactId=k x=inf y=2 w=3 h=4 from=é", true, false, "é"},
      {"id=c type=note contactId=k x=+1 y=1e1 w=.5 h=4 fromé=1 from=y", true, true, "y"},
      {"type=note contactId=k", false, false, ""},
      {"id=c", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    const auto card = parse_search_card(CardSource{c.attrs, "  corpo  ", 1, 3, false}, false);
    ASSERT_EQ(card.has_value(), c.has_card);
    if (!card) continue;
    EXPECT_EQ(card->text, "corpo");
    EXPECT_EQ(card->geometry.has_value(), c.has_geometry);
    EXPECT_EQ(card->from.value_or(""), c.label_source);
  }
  // Leading marker signs and spaces are stripped, and trailing spaces are trimmed too.
  EXPECT_EQ(strip_marker_prefix("#@★⭐# work "), "work");
  EXPECT_TRUE(is_synced_folder_name(".sync_ab12cd34"));
  // A synced folder name needs exactly eight lower-case hex characters after .sync_.
  EXPECT_FALSE(is_synced_folder_name(".sync_ab12cd3"));
  EXPECT_FALSE(is_synced_folder_name(".sync_Ab12cd34"));
}

TEST(SearchHits, json_leaves_out_missing_card_and_context) {
  // An empty cardId and an empty context are left out of the JSON, and the keys come out in sorted
  // order.
  EXPECT_EQ(nlohmann::json(SearchHit{"a.md", 2, "t", std::nullopt, {}}).dump(), R"({"line":2,"path":"a.md","text":"t"})");
  EXPECT_EQ(nlohmann::json(SearchHit{"a.md", 2, "t", "c_1", {"x"}}).dump(),
            R"({"cardId":"c_1","context":["x"],"line":2,"path":"a.md","text":"t"})");
}

}  // namespace
}  // namespace vusk
