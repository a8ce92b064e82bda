// bookmark_fetch through the router: no workspace needed, and only the address itself can fail the call.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "../vusk-core/local_http_server.hpp"
#include "storage_command_fixture.hpp"

namespace vusk {
namespace {

using BookmarkCommands = testing::RouterWorkspace;

// Sends every preview through the proxy at `address` for as long as it lives.
class ProxyEnvironment {
 public:
  // Sets both spellings of the proxy variable to the address and empties both no_proxy spellings,
  // so no host bypasses the proxy. Each earlier value, or its absence, is saved to be put back.
  explicit ProxyEnvironment(const std::string& address) {
    for (auto [name, value] : {std::pair{"http_proxy", address},
                               {"HTTP_PROXY", address},
                               {"no_proxy", std::string()},
                               {"NO_PROXY", std::string()}}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, value.c_str(), 1);
    }
  }
  // Puts back each saved value, and unsets the variables that were not set before.
  ~ProxyEnvironment() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name, value->c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
  // Not copyable: a copy would put the saved values back a second time when it is destroyed.
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(BookmarkCommands, refused_addresses_answer_their_sentence_without_an_open_workspace) {
  struct Case {
    nlohmann::json args;
    std::string error;
  } cases[] = {
      {{{"url", "ftp://example.com/file"}}, "Informe um endereço público HTTP ou HTTPS sem credenciais."},
      {{{"url", "http://10.0.0.1/"}, {"iconOnly", true}}, "O endereço é privado."},
      {{{"url", "http://[::1]:8080/"}, {"iconOnly", false}}, "O endereço é privado."},
      {{{"url", "isto não é um endereço"}}, "Endereço inválido."},
  };
  // No open_root here: the address check must answer before a workspace is needed.
  for (const auto& c : cases) EXPECT_EQ(error_of("bookmark_fetch", c.args), c.error) << c.args.dump();
}

TEST_F(BookmarkCommands, a_save_answers_while_previews_hang_on_a_silent_proxy) {
  open_root();
  // Held in an optional so the test can destroy the silent server midway with reset().
  std::optional<testing::LocalHttpServer> proxy;
  proxy.emplace([](const std::string&) {
    testing::Reply r;
    r.never_answer = true;
    return r;
  });
  // Through a proxy the previews reach a silent server on loopback, and hold their threads until it goes.
  const std::string address = "http://127.0.0.1:" + std::to_string(proxy->port());
  ProxyEnvironment through(address);
  constexpr int kPreviews = 30;
  std::mutex m;
  std::condition_variable cv;
  int answered = 0;
  // Thirty previews are dispatched without waiting. Each callback counts its answer under the
  // mutex and wakes the waiter.
  for (int i = 0; i < kPreviews; ++i) {
    Call c{"bookmark_fetch", nlohmann::json{{"url", "http://site" + std::to_string(i) + ".example/"}}, {}, {},
           [&](Answer) {
             std::lock_guard lock(m);
             ++answered;
             cv.notify_all();
           }};
    ASSERT_TRUE(dispatch_command(states_, *handle_, std::move(c)));
  }
  while (proxy->request_count() < std::size_t(kPreviews)) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The save and the read must answer while all thirty previews wait, which shows the file
  // commands are not held up behind them.
  EXPECT_EQ(error_of("fs_write_text", {{"path", "board.md"}, {"content", "salvo"}}), "");
  EXPECT_EQ(json_of("fs_read_text", {{"path", "board.md"}}), "salvo");
  {
    std::lock_guard lock(m);
    EXPECT_EQ(answered, 0);  // every preview still waits on the proxy
  }
  proxy.reset();  // the proxy goes away: the previews fail over and answer
  std::unique_lock lock(m);
  // Blocks until all thirty callbacks have run, each giving its one answer once the proxy is gone.
  cv.wait(lock, [&] { return answered == kPreviews; });
}

TEST_F(BookmarkCommands, a_preview_lists_its_fields_in_their_order) {
  // A server that answers every request with a page holding only a title; through the proxy
  // variables it receives the request for site.example.
  testing::LocalHttpServer site([](const std::string&) {
    return testing::Reply(200, {{"Content-Type", "text/html; charset=utf-8"}}, "<title>Um sítio</title>");
  });
  ProxyEnvironment through("http://127.0.0.1:" + std::to_string(site.port()));
  const Answer a = call("bookmark_fetch", nlohmann::json{{"url", "http://site.example/"}});
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.error;
  // Parsed as ordered_json from the wire text, so the key order the page sees is kept.
  const auto preview = nlohmann::ordered_json::parse(a.json_wire_text());
  std::vector<std::string> keys;
  for (const auto& [key, _] : preview.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "description", "site", "limited", "image", "icon",
                                            "imageUnavailable"}))
      << a.json_wire_text();
}

}  // namespace
}  // namespace vusk
