/*
 * Tests the reader of the MCP activity folder. mcp_activity_record_path decides which file names
 * count as records. read_mcp_activity answers the cursor file and the records of the 100 greatest
 * counted names in byte order, or nothing when the caller's previous cursor equals the current
 * one. Oversize, unparsable and unreadable entries are dropped from that window, not replaced by
 * older ones. Running records started more than 30 minutes ago are shown as interrupted while
 * their files stay untouched.
 */
#include "vusk/mcp_activity.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "storage_fixture.hpp"

namespace vusk {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// record writes one file into .vusk/mcp-activity; full_read passes no previous cursor, so a
// snapshot always comes back.
class McpActivity : public testing::TempWorkspace {
 protected:
  void record(const std::string& name, const std::string& content) const {
    put(fs::path(".vusk/mcp-activity") / name, content);
  }
  // now_ms is the clock for the age check; with the default 0 no record can be more than 30
  // minutes old.
  json full_read(std::uint64_t now_ms = 0) const {
    auto snapshot = read_mcp_activity(root_, std::nullopt, now_ms);
    EXPECT_TRUE(snapshot.has_value());
    // On failure the EXPECT reports it and a null json comes back, so the caller's comparison
    // fails too.
    return snapshot ? json(*snapshot) : json();
  }
};

TEST(McpActivityRecordName, only_numbered_agent_names_count_as_records) {
  struct Case {
    std::string name;
    bool counts;
  };
  // A counted name is an optional single plus, decimal digits whose value fits in 128 bits
  // (leading zeros allowed), then "-a_", a possibly empty rest, and a lowercase ".json"; the rest
  // may hold hyphens but not invalid UTF-8 or a backslash.
  const Case cases[] = {
      {"42-a_x7.json", true},
      {"+42-a_x.json", true},
      {"007-a_.json", true},
      {"1-a_more-hyphens.json", true},
      {"340282366920938463463374607431768211455-a_x.json", true},  // 2^128 - 1
      {"000340282366920938463463374607431768211455-a_x.json", true},
      {"340282366920938463463374607431768211456-a_x.json", false},  // 2^128
      {"x-a_1.json", false},
      {"42-b_1.json", false},
      {"-a_1.json", false},
      {"+-a_1.json", false},
      {"++1-a_x.json", false},
      {"4 2-a_x.json", false},
      {"42-a.json", false},
      {"42a_1.json", false},
      {"42-a_1.txt", false},
      {"42-a_1.JSON", false},
      {"42-a_1.json.tmp", false},
      {"cursor", false},
      {"1-a_\xff.json", false},
      {"1-a_\\x.json", false},  // the workspace reader would take it for a folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = mcp_activity_record_path(c.name);
    // A counted name maps to its path under .vusk/mcp-activity, unchanged.
    EXPECT_EQ(path.has_value(), c.counts);
    if (path) {
      EXPECT_EQ(*path, ".vusk/mcp-activity/" + c.name);
    }
  }
}

TEST_F(McpActivity, the_window_holds_the_100_greatest_names_in_byte_order_and_skipped_ones_stay_out) {
  std::vector<std::string> names;
  // Name i holds a record with id i, so the expected events can be rebuilt from the names alone.
  for (int i = 1; i <= 150; ++i) {
    names.push_back(std::to_string(i) + "-a_r.json");
    record(names.back(), json{{"id", i}, {"status", "done"}}.dump());
  }
  // Entries that meet the name rule hold their place in the window even when they cannot be read.
  const std::string folder = "99999-a_folder.json", link = "999999-a_out.json";
  // Both pass the name rule and are the greatest two names by bytes ("999999-" above "99999-"
  // above "99-"), so they take window places while answering nothing, and the outside file is
  // never shown.
  fs::create_directories(root_ / ".vusk/mcp-activity" / folder);
  fs::create_symlink(outside(), root_ / ".vusk/mcp-activity" / link);
  put_at(outside(), R"({"id": "secret"})");
  // Entries that do not meet it take no place.
  record("cursor", "c1");
  record("9999-b_r.json", "{}");
  std::vector<std::string> counted = names;
  counted.insert(counted.end(), {folder, link});
  std::ranges::sort(counted);  // byte order: "10-a_r" before "9-a_r"
  // With 152 counted names, the window is the last 100 after sorting; the 52 smallest by bytes,
  // such as 1-a_r.json and 100-a_r.json, fall out.
  const std::vector<std::string> window(counted.end() - 100, counted.end());
  ASSERT_EQ(window.back(), link);
  // Oversize and broken records inside the window are left out, not replaced by older ones.
  const std::string oversize = window[10], broken = window[20];
  record(oversize, json{{"id", 0}, {"pad", std::string(5000, 'x')}}.dump());
  record(broken, "{\"id\": 1,");

  json snapshot = full_read();
  EXPECT_EQ(snapshot["cursor"], "c1");
  std::vector<json> expected;
  for (const auto& name : window) {
    if (name == oversize || name == broken || name == folder || name == link) continue;
    // std::stoi reads the name's leading digits, which equal the id written under it.
    expected.push_back(json{{"id", std::stoi(name)}, {"status", "done"}});
  }
  EXPECT_EQ(snapshot["events"], json(expected));
}

TEST_F(McpActivity, records_come_back_whole_with_their_keys_in_byte_order) {
  record(
      "1-a_k.json",
      R"({"tool":"search","Zeta":1,"id":"x","fields":["b","a"],"diagnostic":{"reason":"required","field":"q"},"status":"error"})");
  record("2-a_k.json", R"([3, "not an object"])");
  // Text after the value and a number beyond double range make records 3 and 4 unreadable, so they
  // are left out.
  record("3-a_k.json", "{} trailing");
  record("4-a_k.json", R"({"n": 1e999})");
  // With no cursor file the snapshot's cursor is the empty string.
  EXPECT_EQ(full_read().dump(),
            R"({"cursor":"","events":[{"Zeta":1,"diagnostic":{"field":"q","reason":"required"},)"
            R"("fields":["b","a"],"id":"x","status":"error","tool":"search"},[3,"not an object"]]})");
}

TEST_F(McpActivity, a_running_record_older_than_30_minutes_comes_back_interrupted) {
  // Times are milliseconds and 30 minutes is 1,800,000 ms: a start 1,800,001 ms back is
  // interrupted, one exactly 1,800,000 ms back is still running.
  const std::uint64_t now = 10'000'000'000;
  struct Case {
    std::string started;               // the field's JSON text, or empty for none
    std::string status;                // as written
    std::optional<std::string> shown;  // nothing: the record is not answered
  };
  // Only a running record with a non-negative integer started can be judged; with none, a
  // negative, a fraction or a string, the record is not answered, while done and error records
  // pass whatever started holds.
  const Case cases[] = {
      {std::to_string(now - 1'800'001), "running", "interrupted"},
      {std::to_string(now - 1'800'000), "running", "running"},
      {std::to_string(now + 5'000), "running", "running"},  // a clock ahead of ours
      {"0", "running", "interrupted"},
      {"", "running", std::nullopt},
      {"-1", "running", std::nullopt},
      {"12.5", "running", std::nullopt},
      {"\"123\"", "running", std::nullopt},
      {"", "done", "done"},
      {"0", "error", "error"},
  };
  std::vector<json> expected;
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    // The record is built as text so started can carry exact JSON such as 12.5 or a quoted number.
    std::string text = "{\"id\":" + std::to_string(n) + ",\"status\":\"" + c.status + "\"";
    if (!c.started.empty()) text += ",\"started\":" + c.started;
    record(std::to_string(n) + "-a_run.json", text + "}");
  }
  // Names "1-" .. "10-" in byte order: 1, 10, 2, ..., 9.
  json events = full_read(now)["events"];
  std::vector<std::pair<std::string, std::string>> shown;  // id, status
  for (const auto& e : events) shown.emplace_back(std::to_string(e["id"].get<int>()), e["status"]);
  std::vector<std::pair<std::string, std::string>> wanted;
  // wanted follows the names' byte order and skips the cases whose record is not answered.
  for (int i : {1, 10, 2, 3, 4, 5, 6, 7, 8, 9})
    if (cases[i - 1].shown) wanted.emplace_back(std::to_string(i), *cases[i - 1].shown);
  EXPECT_EQ(shown, wanted);
  EXPECT_EQ(get(".vusk/mcp-activity/1-a_run.json").find("interrupted"), std::string::npos)
      << "the record file itself is left as it is";
}

TEST_F(McpActivity, an_unchanged_cursor_answers_nothing_without_listing) {
  record("1-a_x.json", R"({"id":1})");
  // No cursor file: the empty string, so an empty `previous` means unchanged.
  EXPECT_FALSE(read_mcp_activity(root_, std::string(), 0));
  EXPECT_EQ(full_read(), (json{{"cursor", ""}, {"events", {{{"id", 1}}}}}));

  record("cursor", "gen-7");
  EXPECT_FALSE(read_mcp_activity(root_, std::string("gen-7"), 0));
  // Any previous that differs from the cursor, the empty one included, produces a snapshot.
  EXPECT_TRUE(read_mcp_activity(root_, std::string("gen-6"), 0));
  EXPECT_TRUE(read_mcp_activity(root_, std::string(), 0));
  EXPECT_EQ(full_read()["cursor"], "gen-7") << "an absent previous always reads in full";

  // A cursor that cannot be used reads as the empty string.
  for (const std::string& bad : {std::string(4097, 'c'), std::string("gen\xff")}) {
    // A cursor of 4097 bytes or with invalid UTF-8 reads as empty, so the empty previous matches;
    // a 4096-byte cursor is still used as written.
    record("cursor", bad);
    EXPECT_FALSE(read_mcp_activity(root_, std::string(), 0));
  }
  record("cursor", std::string(4096, 'c'));
  EXPECT_FALSE(read_mcp_activity(root_, std::string(4096, 'c'), 0));
}

TEST_F(McpActivity, a_workspace_without_activity_answers_an_empty_snapshot) {
  EXPECT_EQ(full_read(), (json{{"cursor", ""}, {"events", json::array()}}));
  // A plain file where the folder belongs is treated as no activity, not as an error.
  put(".vusk/mcp-activity", "a file where the folder belongs");
  EXPECT_EQ(full_read(), (json{{"cursor", ""}, {"events", json::array()}}));
}

}  // namespace
}  // namespace vusk
