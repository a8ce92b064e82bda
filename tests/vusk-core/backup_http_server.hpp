/*
 * Tests point a client at this server and then read requests() to check what was sent. respond()
 * may be called between requests, and its values apply to the next answer, because each answer is
 * built under the same mutex once its request is read. The constructor starts the serving thread
 * once the port is known, and the destructor stops it.
 */
#pragma once
// A one-thread HTTP/1.1 server on 127.0.0.1 standing in for the object store: it records each request and
// answers with the status and body the test set. Connections close after one answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vusk::test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers as sent
  std::string body;
};

class LocalHttpServer {
 public:
  LocalHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 8);
    // The address was bound with port 0, so the kernel chose a free port, and getsockname reads it
    // back.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, after listener_ and port_ are set, because serve() reads listener_.
    thread_ = std::thread([this] { serve(); });
  }
  ~LocalHttpServer() {
    // serve() checks stop_ between polls of at most 50 ms, so join waits about that long plus any
    // request still being handled.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  void respond(int status, std::string body = {}, std::string extra_headers = {}) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
    extra_headers_ = std::move(extra_headers);
  }
  std::vector<RecordedRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // A timeout or a poll error both loop back, so stop_ is seen even when no client ever
      // connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buf[65536];
    std::size_t header_end = std::string::npos;
    // Reads until the blank line that ends the headers. A client that closes before then is
    // dropped without being recorded.
    while (header_end == std::string::npos) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      data.append(buf, static_cast<std::size_t>(n));
      header_end = data.find("\r\n\r\n");
    }
    RecordedRequest r;
    r.head = data.substr(0, header_end);
    r.method = r.head.substr(0, r.head.find(' '));
    // The target is the text between the first and second spaces of the request line.
    r.target = r.head.substr(r.method.size() + 1, r.head.find(' ', r.method.size() + 1) - r.method.size() - 1);
    std::size_t length = 0;
    // Only this exact header spelling is recognised. Without it the body is whatever arrived
    // together with the headers.
    if (auto at = r.head.find("Content-Length: "); at != std::string::npos)
      length = std::stoull(r.head.substr(at + 16, r.head.find("\r\n", at) - at - 16));
    r.body = data.substr(header_end + 4);
    // Keeps reading until the declared body length has arrived or the client closes.
    while (r.body.size() < length) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    std::string answer;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      // Every answer closes the connection and carries a Content-Length, so the client knows where
      // the body ends. extra_headers_ must end in CRLF to keep the header block well formed.
      answer = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: " + std::to_string(body_.size()) +
               "\r\nConnection: close\r\n" + extra_headers_ + "\r\n" + body_;
    }
    for (std::size_t sent = 0; sent < answer.size();) {
      // MSG_NOSIGNAL keeps a client that has already hung up from raising SIGPIPE in the test
      // process.
      ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  // The answer used until respond() is called: status 200 with an empty body.
  int status_ = 200;
  std::string body_;
  std::string extra_headers_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace vusk::test
