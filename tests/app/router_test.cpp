// The router as the page meets it: through the test harness's HTTP IPC.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "harness_client.hpp"

namespace vusk::test {
namespace {

using nlohmann::json;

// Starts one harness process for the whole suite, so the tests below share its state; none of them
// calls ws_open, which the workspace rows rely on.
class Router : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { harness_ = new HarnessProcess(); }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }
  static HarnessProcess* harness_;
};
HarnessProcess* Router::harness_ = nullptr;

// One router call: the command name, its payload, and the status and JSON body expected back.
struct Case {
  const char* what;
  const char* command;
  std::variant<json, std::string> payload;  // JSON arguments, or raw bytes
  int status;
  json answer;
};

TEST_F(Router, names_arguments_and_payloads_answer_as_the_page_expects) {
  // The router's argument errors read as a fixed prefix naming the argument and command, then the
  // reason; these prefixes keep the rows short.
  const std::string path_prefix = "invalid args `path` for command `fs_read_text`: ";
  const std::string delay_prefix = "invalid args `delay` for command `wait_activity`: ";
  // 0 to 4294967295 is the unsigned 32-bit range, so 4294967296 below is the first value out of
  // it.
  const std::string delay_range = "expected an integer from 0 to 4294967295";
  // Rows cover unknown and miscased names (404), missing, mistyped and wrongly shaped arguments, a
  // payload of the wrong kind, workspace-only commands before ws_open, and nested errors that name
  // the element, field or variant.
  const Case cases[] = {
      {"unknown name", "no_such_command", json::object(), 404, "Command no_such_command not found"},
      {"all upper case", "FS_READ_TEXT", json::object(), 404, "Command FS_READ_TEXT not found"},
      {"one letter's case", "fs_read_Text", json::object(), 404, "Command fs_read_Text not found"},
      {"missing key", "fs_read_text", json::object(), 400,
       path_prefix + "command fs_read_text missing required key path"},
      {"keys are case-sensitive", "fs_read_text", json{{"Path", "a.md"}}, 400,
       path_prefix + "command fs_read_text missing required key path"},
      {"a payload that is no object has no keys", "fs_read_text", json::array({"a.md"}), 400,
       path_prefix + "command fs_read_text missing required key path"},
      {"number for a string", "fs_read_text", json{{"path", 5}}, 400,
       path_prefix + "invalid type: integer, expected a string"},
      {"null for a string", "fs_read_text", json{{"path", nullptr}}, 400,
       path_prefix + "invalid type: null, expected a string"},
      {"bytes for a JSON command", "fs_stat", std::string("\x89PNG"), 400,
       "invalid args `path` for command `fs_stat`: command fs_stat expected a value for key path but the IPC "
       "call used a bytes payload"},
      {"JSON for a byte command", "put_media", json{{"data", "AAAA"}}, 400,
       "O arquivo precisa ser enviado em binário."},
      {"JSON for an image command", "copy_image_to_clipboard", json::object(), 400,
       "A imagem precisa ser enviada em binário."},
      {"32-bit count one past the top", "wait_activity", json{{"delay", 4294967296ull}}, 400,
       delay_prefix + "invalid value: integer out of range, " + delay_range},
      {"fraction for a count", "wait_activity", json{{"delay", 1.5}}, 400,
       delay_prefix + "invalid type: floating-point number, " + delay_range},
      {"negative count", "wait_activity", json{{"delay", -1}}, 400,
       delay_prefix + "invalid value: negative integer, " + delay_range},
      {"a command that needs the workspace, before ws_open", "fs_read_text", json{{"path", "a.md"}}, 400,
       "nenhum workspace aberto"},
      {"another one", "mcp_workspace_access", json::object(), 400, "nenhum workspace aberto"},
      {"extra keys are ignored", "wait_activity", json{{"delay", 0}, {"extra", "x"}, {"Delay", 9}}, 200, nullptr},
      {"the first failing argument is named", "fs_rename", json{{"from", 1}}, 400,
       "invalid args `from` for command `fs_rename`: invalid type: integer, expected a string"},
      {"arguments are read in order", "fs_rename", json{{"from", "a"}}, 400,
       "invalid args `to` for command `fs_rename`: command fs_rename missing required key to"},
      {"an element of a string list", "spell_check_words", json{{"words", json::array({"a", true})}}, 400,
       "invalid args `words` for command `spell_check_words`: element 1: invalid type: boolean, expected a "
       "string"},
      {"a field of a record", "backup_run", json{{"local", false}, {"cloud", {{"url", "https://x"}}}}, 400,
       "invalid args `cloud` for command `backup_run`: missing field `password`"},
      {"an unknown variant is not repeated", "fs_search",
       json{{"query", "q"}, {"limit", 5}, {"options", {{"kind", "pasta"}}}}, 400,
       "invalid args `options` for command `fs_search`: field `kind`: unknown variant, expected one of `page`, "
       "`document`, `log`, `other`"},
  };
  // All rows go over one connection, so each answer is also read after the previous one on the
  // same socket.
  HttpConnection c(harness_->port());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A JSON payload goes through ipc, raw bytes through ipc_bytes.
    HttpAnswer a = std::holds_alternative<json>(k.payload)
                       ? ipc(c, *harness_, k.command, std::get<json>(k.payload))
                       : ipc_bytes(c, *harness_, k.command, std::get<std::string>(k.payload));
    EXPECT_EQ(a.status, k.status);
    // Failures answer in JSON too: the body is a JSON string holding the error sentence.
    EXPECT_EQ(a.headers["content-type"], "application/json");
    EXPECT_EQ(a.json(), k.answer);
  }
}

TEST_F(Router, a_mistyped_secret_never_appears_in_the_error) {
  const std::string address = "https://bucket.r2.example/obj?X-Amz-Signature=0123abcd";
  const std::string password = "correct horse battery";
  HttpConnection c(harness_->port());
  // Three malformed backup_run calls: the signed address put where a boolean belongs, a number as
  // the cloud password, and a number as the cloud URL beside a real password. None of the address,
  // the password or the wrong number may leak into the sentence.
  for (const json& args : {json{{"local", address}},
                           json{{"local", true}, {"cloud", {{"url", address}, {"password", 42}}}},
                           json{{"local", true}, {"cloud", {{"url", 7}, {"password", password}}}}}) {
    auto a = ipc(c, *harness_, "backup_run", args);
    ASSERT_EQ(a.status, 400);
    // get<std::string> throws if the body is no JSON string, so a non-string answer fails the test
    // here.
    const std::string sentence = a.json().get<std::string>();
    EXPECT_TRUE(sentence.starts_with("invalid args `")) << sentence;
    EXPECT_EQ(sentence.find("X-Amz"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("horse"), std::string::npos) << sentence;
    EXPECT_EQ(sentence.find("42"), std::string::npos) << sentence;
  }
}

TEST_F(Router, a_call_without_the_launch_key_is_refused) {
  HttpConnection c(harness_->port());
  // No key, a wrong one, the key with a byte appended, and the key missing its first character:
  // none of these may pass.
  for (const auto& headers : std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"x-ipc-key", "0"}}, {{"x-ipc-key", harness_->key() + "0"}}, {{"x-ipc-key", harness_->key().substr(1)}}}) {
    // The body is a valid call, so the refusal rests on the header alone.
    auto a = c.request("POST", "/ipc/wait_activity", headers, R"({"delay":0})");
    EXPECT_EQ(a.status, 403);
  }
  // Nor is a call addressed to another host name that resolves here.
  auto a = c.request("POST", "/ipc/wait_activity", {{"x-ipc-key", harness_->key()}, {"Host", "evil.example"}},
                     R"({"delay":0})");
  EXPECT_EQ(a.status, 403);
}

TEST_F(Router, commands_that_need_no_workspace_work_before_ws_open) {
  HttpConnection c(harness_->port());
  // wait_activity answers null and signal_activity true, both with no workspace open.
  auto a = ipc(c, *harness_, "wait_activity", {{"delay", 1}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json(), nullptr);
  a = ipc(c, *harness_, "signal_activity", {{"audible", false}});
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json(), true);
}

// The screen colour answers what the shell samples, and null when the shell has no pixel to give.
TEST(RouterScreenColour, answers_the_sampled_colour_or_null) {
  // VUSK_HARNESS_SCREEN_COLOUR sets what the harness's shell samples; an empty value leaves it
  // with no pixel, which the command answers as null.
  HarnessProcess sampling({}, {{"VUSK_HARNESS_SCREEN_COLOUR", "#ff0000"}});
  HttpConnection c(sampling.port());
  auto a = ipc(c, sampling, "sample_canvas_color", json::object());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json(), "#ff0000");
  // A second process with its own port, so the two answers cannot share state.
  HarnessProcess blind({}, {{"VUSK_HARNESS_SCREEN_COLOUR", ""}});
  HttpConnection d(blind.port());
  a = ipc(d, blind, "sample_canvas_color", json::object());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.json(), nullptr);
}

// Pending waits hold neither the main thread nor the workers nor the blocking pool. The waits are long so that
// a slow, busy machine cannot make the other calls look blocked.
TEST_F(Router, while_long_waits_are_pending_other_calls_answer_at_once) {
  constexpr int kWaits = 40;  // more than the workers and the blocking pool together
  std::atomic<int> waits_done = 0;
  std::vector<std::future<HttpAnswer>> waits;
  std::vector<std::unique_ptr<HttpConnection>> connections;
  // Each wait gets its own connection, so no two waits queue on one socket.
  for (int i = 0; i < kWaits; ++i) connections.push_back(std::make_unique<HttpConnection>(harness_->port()));
  for (auto& conn : connections)
    waits.push_back(std::async(std::launch::async, [&, c = conn.get()] {
      auto a = ipc(*c, *harness_, "wait_activity", {{"delay", 8000}});
      // waits_done is bumped from many threads at once; being atomic, no increment is lost.
      ++waits_done;
      return a;
    }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the waits reach the harness

  HttpConnection c(harness_->port());
  // A zero wait, a synchronous command and a page file, all on a fresh connection while the 40
  // waits are pending.
  auto async_call = ipc(c, *harness_, "wait_activity", {{"delay", 0}});
  auto sync_call = ipc(c, *harness_, "spell_status", json::object());
  auto page = c.request("GET", "/index.html");
  // If any of the three calls had queued behind a pending wait, that wait would have finished
  // first and the counter would be above zero.
  EXPECT_EQ(waits_done.load(), 0) << "the other calls waited for a pending wait";
  EXPECT_EQ(async_call.status, 200);
  EXPECT_EQ(sync_call.headers["content-type"], "application/json");
  EXPECT_EQ(page.status, 200);

  // get() blocks until each wait returns; every one must end in 200 with a null body.
  for (auto& w : waits) {
    auto a = w.get();
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.json(), nullptr);
  }
}

}  // namespace
}  // namespace vusk::test
