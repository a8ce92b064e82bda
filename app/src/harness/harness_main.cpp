// brask-loft-harness [--browser-mode]: the program's router and command bodies behind HTTP on 127.0.0.1, for
// the browser tests. Prints "http://127.0.0.1:<port>/ key=<key>" first and exits when stdin closes.
//
// The wire:
//   POST /ipc/<command>  header x-ipc-key; a JSON body, or raw bytes (content-type application/octet-stream)
//                        with x-vusk-* headers. 200 with the answer (JSON, or bytes as
//                        application/octet-stream), 400 with the error sentence as a JSON string, 404 with
//                        "Command <name> not found", 403 without the right key
//                        or from another origin.
//   GET /events          header x-ipc-key; waits up to 25 s for the page's events and answers them as a JSON
//                        list of {event, payload} (empty when none came): the shell object long-polls it.
//   GET anything else    the embedded page table with the desktop shell's headers; in desktop mode
//                        /index.html?launch=<key> loads the shell object from /__vusk_shell.js?launch=<key>
//                        before the page's modules (without the key, neither holds it).
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app_config.hpp"
#include "command_args.hpp"
#include "harness/http_server.hpp"
#include "headless_handle.hpp"
#include "page_table.hpp"
#include "router.hpp"
#include "shell_facilities.hpp"
#include "shell_script.hpp"
#include "state_registry.hpp"

namespace vusk::harness {

namespace {

constexpr const char* kShellScriptPath = "/__vusk_shell.js";
constexpr auto kEventPatience = std::chrono::seconds(25);

class SilentOpener : public Opener {
 public:
  std::optional<std::string> open_address(const std::string&) override { return std::nullopt; }
  std::optional<std::string> reveal_path(const std::filesystem::path&) override { return std::nullopt; }
};

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool same_key(const std::string* sent, const std::string& key) {
  if (sent == nullptr || sent->size() != key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>((*sent)[i] ^ key[i]);
  return diff == 0;
}

HttpResponse json_response(int status, const nlohmann::ordered_json& value) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.headers = {{"Cache-Control", "no-store"}};
  r.body = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return r;
}

HttpResponse answer_response(Answer&& a) {
  switch (a.kind) {
    case Answer::Kind::Json: {
      HttpResponse r = json_response(200, nullptr);
      r.body = a.json_wire_text();
      return r;
    }
    case Answer::Kind::Bytes:
    case Answer::Kind::File: {
      HttpResponse r;
      r.content_type = "application/octet-stream";
      r.headers = {{"Cache-Control", "no-store"}};
      r.bytes = std::move(a.bytes);
      r.file = std::move(a.file);
      return r;
    }
    case Answer::Kind::Error:
      break;
  }
  return json_response(400, a.error);
}

class Harness {
 public:
  Harness(asio::io_context& io, bool browser_mode, std::string key, unsigned short port)
      : io_(io), browser_mode_(browser_mode), key_(std::move(key)), port_(port), config_(build_app_config()),
        handle_(config_.identity.version) {
    register_app_states(states_);
    handle_.on_event([this] { asio::post(io_, [this] { wake_event_waiters(); }); });
  }

  void handle(HttpRequest request, const HttpReply& reply) {
    if (!host_allowed(request)) return reply(json_response(403, "chamada recusada"));
    std::string_view target = request.target;
    std::string_view path = target.substr(0, target.find_first_of("?#"));
    if (path.starts_with("/ipc/")) {
      if (request.method != "POST") return reply(json_response(405, "use POST"));
      if (!same_key(request.header("x-ipc-key"), key_) || !origin_allowed(request))
        return reply(json_response(403, "chamada recusada"));
      return invoke(percent_decode(path.substr(5)), std::move(request), reply);
    }
    if (path == "/events") {
      if (!same_key(request.header("x-ipc-key"), key_) || !origin_allowed(request))
        return reply(json_response(403, "chamada recusada"));
      asio::co_spawn(io_, next_events(), [reply](std::exception_ptr failed, HttpResponse r) {
        if (failed) r = json_response(500, nullptr);
        reply(std::move(r));
      });
      return;
    }
    if (request.method != "GET" && request.method != "HEAD") return reply(json_response(405, "use GET"));
    HttpResponse r = serve_page(std::string(path), launched(target), request);
    r.head_only = request.method == "HEAD";
    reply(std::move(r));
  }

 private:
  // Only our own origin: a page of another site that renamed itself to 127.0.0.1 sends its own Host.
  bool host_allowed(const HttpRequest& request) const {
    const std::string* host = request.header("host");
    if (host == nullptr) return false;
    std::string port = ":" + std::to_string(port_);
    return *host == "127.0.0.1" + port || *host == "localhost" + port;
  }

  // As the desktop shell: a call that names an origin must name ours (a request without one comes from a
  // program, not a page).
  bool origin_allowed(const HttpRequest& request) const {
    const std::string* origin = request.header("origin");
    if (origin == nullptr) return true;
    std::string port = ":" + std::to_string(port_);
    return *origin == "http://127.0.0.1" + port || *origin == "http://localhost" + port;
  }

  // The answer is written by the thread that has it (the blocking pool's, for most commands).
  void invoke(std::string name, HttpRequest request, const HttpReply& reply) {
    Call call;
    call.name = std::move(name);
    for (auto& [n, v] : request.headers) call.headers.push_back({n, v});
    const std::string* type = request.header("content-type");
    if (type && type->starts_with("application/octet-stream")) {
      call.payload = std::move(request.body);
    } else {
      read_json_arguments(call, request.body);
    }
    if (auto facility = answer_shell_facility(config_, opener_, call)) return reply(answer_response(std::move(*facility)));
    call.resolve = [reply](Answer a) { reply(answer_response(std::move(a))); };
    std::string command = call.name;
    if (!dispatch_command(states_, handle_, std::move(call)))
      reply(json_response(404, "Command " + command + " not found"));
  }

  asio::awaitable<HttpResponse> next_events() {
    auto events = handle_.take_events();
    if (events.empty()) {
      asio::steady_timer timer(io_, kEventPatience);
      event_waiters_.insert(&timer);
      try {
        co_await timer.async_wait(asio::use_awaitable);
      } catch (const std::exception&) {
        // cancelled: an event came
      }
      event_waiters_.erase(&timer);
      events = handle_.take_events();
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (auto& e : events) list.push_back({{"event", e.event}, {"payload", std::move(e.payload)}});
    co_return json_response(200, list);
  }

  void wake_event_waiters() {
    for (auto* timer : event_waiters_) timer->cancel();
  }

  // Whether the address carries `launch=<key>`: only the page opened with the first line's key gets the
  // shell object, since any local program may fetch the page table.
  bool launched(std::string_view target) const {
    const auto query = target.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view rest = target.substr(query + 1);
    rest = rest.substr(0, rest.find('#'));
    while (!rest.empty()) {
      const std::string_view pair = rest.substr(0, rest.find('&'));
      if (pair.starts_with("launch=")) {
        const std::string sent(pair.substr(7));
        if (same_key(&sent, key_)) return true;
      }
      if (pair.size() == rest.size()) break;
      rest.remove_prefix(pair.size() + 1);
    }
    return false;
  }

  HttpResponse serve_page(std::string path, bool launched, const HttpRequest& request) {
    if (path.empty() || path == "/") path = "/index.html";
    HttpResponse r;
    r.headers = {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Cache-Control", "no-cache"}};
    if (path == kShellScriptPath && !browser_mode_ && launched && !cross_site(request)) {
      r.content_type = "text/javascript; charset=utf-8";
      r.headers.back().second = "no-store";
      r.body = shell_script({"/ipc/", key_, "/events", config_.identity.version});
      return r;
    }
    auto file = find_page_file(path);
    if (!file) {
      r.status = 404;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "not found";
      return r;
    }
    r.content_type = std::string(page_content_type(path));
    r.body = std::move(*file);
    if (path == "/index.html" && !browser_mode_ && launched) inject_shell(r.body, key_);
    return r;
  }

  // The script carries the launch key: a page of another site may not load it.
  static bool cross_site(const HttpRequest& request) {
    const std::string* site = request.header("sec-fetch-site");
    return site != nullptr && *site != "same-origin" && *site != "none";
  }

  // A classic script in the head runs before the page's module scripts, as the desktop's document-start
  // injection does.
  static void inject_shell(std::string& html, const std::string& key) {
    std::string tag = std::string("<script src=\"") + kShellScriptPath + "?launch=" + key + "\"></script>\n";
    auto head_end = html.find("</head>");
    auto first_script = html.find("<script");
    auto at = first_script < head_end ? first_script : head_end;
    html.insert(at == std::string::npos ? 0 : at, tag);
  }

  asio::io_context& io_;
  bool browser_mode_;
  std::string key_;
  unsigned short port_;
  AppConfig config_;
  HeadlessHandle handle_;
  SilentOpener opener_;
  StateRegistry states_;
  std::set<asio::steady_timer*> event_waiters_;
};

}  // namespace

}  // namespace vusk::harness

int main(int argc, char** argv) {
  using namespace vusk;
  bool browser_mode = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--browser-mode") == 0) {
      browser_mode = true;
    } else {
      std::fprintf(stderr, "usage: brask-loft-harness [--browser-mode]\n");
      return 2;
    }
  }
  // A peer that hangs up while we answer must not end the harness.
  std::signal(SIGPIPE, SIG_IGN);
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  const unsigned short port = acceptor.local_endpoint().port();
  const std::string key = make_launch_key();
  harness::Harness harness(io, browser_mode, key, port);
  asio::co_spawn(io,
                 harness::serve_http(acceptor,
                                     [&harness](harness::HttpRequest r, harness::HttpReply reply) {
                                       harness.handle(std::move(r), reply);
                                     }),
                 asio::detached);

  std::printf("http://127.0.0.1:%u/ key=%s\n", port, key.c_str());
  std::fflush(stdout);

  // The test that started us closes our stdin to end us.
  std::thread([&io] {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      break;
    }
    asio::post(io, [&io] { io.stop(); });
  }).detach();

  io.run();
  // Pending command tasks may still hold blocking work (a dialog, a long wait): leave without waiting.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}
