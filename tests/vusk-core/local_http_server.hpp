#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the network tests: one handler answers every request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vusk/bookmark/guarded_fetch.hpp"

namespace vusk::testing {

struct Reply {
  Reply(int status_ = 200, std::vector<std::pair<std::string, std::string>> headers_ = {},
        std::string body_ = {})
      : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delay_ms = 0;           // before the answer
  bool never_answer = false;  // hold the connection open without a byte
  bool hang_up = false;       // close the connection without a byte
  std::string raw;            // sent as it stands instead of a built answer
};

class LocalHttpServer {
 public:
  using Handler = std::function<Reply(const std::string& target)>;

  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_fd_, 64);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~LocalHttpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    close(listen_fd_);
  }

  std::uint16_t port() const { return port_; }
  std::string origin(const std::string& host) const { return "http://" + host + ":" + std::to_string(port_); }

  // The requests so far, in the order their connections came. A client that gave up on a silent answer may
  // return before this server has read its request: these wait until every connection made by then is read.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (auto& r : settled_requests())
      if (r) out.push_back(r->first);
    return out;
  }
  std::size_t request_count() const { return targets().size(); }
  std::vector<std::string> request_heads() const {
    std::vector<std::string> out;
    for (auto& r : settled_requests())
      if (r) out.push_back(r->second);
    return out;
  }

 private:
  using Request = std::optional<std::pair<std::string, std::string>>;  // target and head

  bool backlog_empty() const {
    pollfd p{listen_fd_, POLLIN, 0};
    return poll(&p, 1, 0) <= 0;
  }

  std::vector<Request> settled_requests() const {
    std::unique_lock lock(mutex_);
    // Polled as well as signalled: a connection waiting in the backlog wakes nobody. The bound only keeps a
    // client that connects and never writes from hanging the test.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((unread_ > 0 || !backlog_empty()) && std::chrono::steady_clock::now() < give_up)
      read_.wait_for(lock, std::chrono::milliseconds(5));
    return requests_;
  }

  void accept_loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      std::lock_guard lock(mutex_);
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      const std::size_t slot = requests_.size();
      requests_.emplace_back();
      ++unread_;
      workers_.emplace_back([this, fd, slot] { serve(fd, slot); });
    }
  }

  void read_done(std::size_t slot, Request request) {
    std::lock_guard lock(mutex_);
    requests_[slot] = std::move(request);
    --unread_;
    read_.notify_all();
  }

  bool wait_or_stop(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      if (stop_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stop_;
  }

  void serve(int fd, std::size_t slot) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_) break;
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
    if (head.find("\r\n\r\n") == std::string::npos) {
      read_done(slot, std::nullopt);
      close(fd);
      return;
    }
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    read_done(slot, std::pair{target, head});
    Reply reply = handler_(target);
    if (reply.hang_up) {
      close(fd);
      return;
    }
    if (reply.never_answer) {
      while (wait_or_stop(50)) {
      }
      close(fd);
      return;
    }
    if (reply.delay_ms > 0 && !wait_or_stop(reply.delay_ms)) {
      close(fd);
      return;
    }
    std::string out = reply.raw;
    if (out.empty()) {
      out = "HTTP/1.1 " + std::to_string(reply.status) +
            " X\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
      for (const auto& [k, v] : reply.headers) out += k + ": " + v + "\r\n";
      out += "\r\n" + reply.body;
    }
    size_t sent = 0;
    while (sent < out.size()) {
      ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += size_t(n);
    }
    close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable read_;
  std::vector<Request> requests_;  // one slot per accepted connection, empty when it sent no request
  std::size_t unread_ = 0;
};

// An agent whose names all lead to 127.0.0.1 and which may connect there: the production guard refuses both.
inline AgentOptions loopback_agent_options() {
  AgentOptions o;
  o.address_allowed = [](const IpAddress& ip) { return !ip.v6 && ip.bytes[0] == 127; };
  o.resolve = [](const std::string&) { return std::vector<IpAddress>{IpAddress::v4_of(127, 0, 0, 1)}; };
  return o;
}

}  // namespace vusk::testing
