/*
 * Runs brask-loft-harness as a child with its own temporary home and XDG folders, and reads its
 * first stdout line to learn the port and launch key. HttpConnection then speaks plain HTTP/1.1 to
 * that port over one socket, and ipc and ipc_bytes wrap POSTs to /ipc/<command> carrying the key.
 * The child's stdin pipe stays open for the life of HarnessProcess. The destructor closes it,
 * waits about three seconds for the child to end, kills it otherwise, and removes the home folder.
 */
#pragma once
// Starts brask-loft-harness as a child process with a throw-away home folder and talks HTTP/1.1 to it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

// POSIX defines environ but no standard header declares it; it is read to copy the parent's
// environment into the child's.
extern char** environ;

namespace vusk::test {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // Throws when the body is not JSON, for instance on a raw file answer.
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

class HarnessProcess {
 public:
  explicit HarnessProcess(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
    // The pid and a per-process counter keep two harnesses in one test, or in parallel test
    // processes, from sharing a home.
    home_ = std::filesystem::temp_directory_path() / ("vusk-harness-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(counter()++));
    std::filesystem::create_directories(home_ / ".config");
    // emplace leaves any value the caller passed in place. For example, a test's
    // XDG_DOCUMENTS_DIR="" wins over the Documents default.
    env.emplace("HOME", home_.string());
    env.emplace("XDG_CONFIG_HOME", (home_ / ".config").string());
    env.emplace("XDG_DATA_HOME", (home_ / ".local/share").string());
    env.emplace("XDG_DOCUMENTS_DIR", (home_ / "Documents").string());

    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child. The dup2 actions below give the
    // child fresh stdin and stdout descriptors without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

    std::string program = VUSK_BINARY_DIR "/brask-loft-harness";
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    // Copies the parent environment minus every name being overridden. An entry without '=' is
    // compared whole, because find gives npos and substr takes it all.
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (!env.contains(entry.substr(0, entry.find('=')))) env_text.push_back(entry);
    }
    for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn takes the program as an exact path, with no PATH search.
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's pipe ends are closed in the parent on both paths. With out[1] closed, the read
    // below gets end-of-file instead of blocking if the child dies before writing.
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    // Kept open on purpose: closing it is what lets the harness end (see close_stdin).
    stdin_ = in[1];

    // Reads one byte at a time so nothing past the first newline is consumed, then closes the read
    // end.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    std::smatch m;
    static const std::regex first(R"(^http://127\.0\.0\.1:(\d+)/ key=([0-9a-f]+)$)");
    if (!std::regex_match(line, m, first)) throw std::runtime_error("unexpected first line: " + line);
    port_ = static_cast<unsigned short>(std::stoi(m[1]));
    key_ = m[2];
  }

  // pid_ is not positive when spawning failed or exited() has already reaped the child. Then only
  // the folder is removed. Otherwise the loop polls 300 times at 10 ms (about 3 s) before SIGKILL
  // and a blocking waitpid, so the child is always reaped. The error_code overload keeps
  // remove_all from throwing out of a destructor.
  ~HarnessProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    std::error_code ec;
    if (pid_ <= 0) {
      std::filesystem::remove_all(home_, ec);
      return;
    }
    int status = 0;
    for (int i = 0; i < 300 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    std::filesystem::remove_all(home_, ec);
  }

  // One owner only: a copy would close the same pipe and wait on the same pid a second time.
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  unsigned short port() const { return port_; }
  const std::string& key() const { return key_; }
  const std::filesystem::path& home() const { return home_; }
  // True once the harness has ended (after its stdin closed, for example).
  bool exited(int* status = nullptr) {
    // waitpid with WNOHANG returns the pid only once the child has ended. Setting pid_ to -1 then
    // stops the destructor from waiting on it again. *status is written only on that first report.
    if (pid_ <= 0) return true;
    int s = 0;
    if (::waitpid(pid_, &s, WNOHANG) != pid_) return false;
    if (status) *status = s;
    pid_ = -1;
    return true;
  }
  // Setting stdin_ to -1 keeps the destructor from closing the descriptor twice.
  void close_stdin() {
    ::close(stdin_);
    stdin_ = -1;
  }

 private:
  // A function-local static, so one count is shared by every HarnessProcess in the test binary.
  static int& counter() {
    static int n = 0;
    return n;
  }
  pid_t pid_ = -1;
  int stdin_ = -1;
  unsigned short port_ = 0;
  std::string key_;
  std::filesystem::path home_;
};

// One keep-alive connection; requests are sent one after the other, or several at once with send() and
// their answers read in order with receive().
class HttpConnection {
 public:
  // Members are built in declaration order, so io_ exists before socket_ is constructed on it. The
  // connection is made at once and stays open for every later request.
  explicit HttpConnection(unsigned short port) : port_(port), socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
  }

  // A HEAD answer carries Content-Length but no body, so receive is told not to wait for those
  // bytes.
  HttpAnswer request(const std::string& method, const std::string& target,
                     std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {}) {
    send(method, target, std::move(headers), body);
    return receive(method == "HEAD");
  }

  void send(const std::string& method, const std::string& target,
            std::vector<std::pair<std::string, std::string>> headers = {}, const std::string& body = {}) {
    // Headers go out as given, repeats included (a test sends two Host headers). A Host is added
    // only when none is named exactly "Host". Content-Length is always sent, as 0 for an empty
    // body.
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    bool has_host = false;
    for (auto& [n, v] : headers) {
      text += n + ": " + v + "\r\n";
      has_host = has_host || n == "Host";
    }
    if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket_, asio::buffer(text));
  }

  // pending_ may already hold the start of the next answers, because read_until can read past the
  // blank line. Each answer takes only its own bytes and leaves the rest for the next receive,
  // which keeps pipelined answers in order.
  HttpAnswer receive(bool head_only = false) {
    std::size_t head_size = asio::read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n");
    HttpAnswer answer;
    std::string head = pending_.substr(0, head_size);
    // The status code sits at offset 9 of the status line, for example "HTTP/1.1 200 OK" gives
    // 200.
    answer.status = std::stoi(head.substr(9, 3));
    std::size_t pos = head.find("\r\n") + 2;
    while (pos < head.size()) {
      auto end = head.find("\r\n", pos);
      auto line = head.substr(pos, end - pos);
      pos = end + 2;
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      // Names are lower-cased so lookups such as "content-length" do not depend on the server's
      // spelling; a repeated header keeps its last value.
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    // at() throws when the answer has no Content-Length, since the body's end could not be found
    // without it.
    std::size_t length = std::stoul(answer.headers.at("content-length"));
    std::size_t whole = head_size + (head_only ? 0 : length);
    if (pending_.size() < whole)
      asio::read(socket_, asio::dynamic_buffer(pending_), asio::transfer_exactly(whole - pending_.size()));
    answer.body = pending_.substr(head_size, whole - head_size);
    pending_.erase(0, whole);
    return answer;
  }

 private:
  unsigned short port_;
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string pending_;
};

// A page call as the shell object makes it: JSON, or raw bytes with extra headers.
inline HttpAnswer ipc(HttpConnection& c, const HarnessProcess& h, const std::string& command,
                      const nlohmann::json& args) {
  // A JSON call authenticated by the launch key, as the shell script sends it.
  return c.request("POST", "/ipc/" + command, {{"x-ipc-key", h.key()}, {"content-type", "application/json"}},
                   args.dump());
}
inline HttpAnswer ipc_bytes(HttpConnection& c, const HarnessProcess& h, const std::string& command,
                            const std::string& bytes, std::vector<std::pair<std::string, std::string>> headers = {}) {
  // The key and content type are added after the caller's extra headers, such as x-vusk-extension.
  headers.emplace_back("x-ipc-key", h.key());
  headers.emplace_back("content-type", "application/octet-stream");
  return c.request("POST", "/ipc/" + command, std::move(headers), bytes);
}

}  // namespace vusk::test
