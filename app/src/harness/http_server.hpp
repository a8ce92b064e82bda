#pragma once
// A small HTTP/1.1 server on Asio for the test harness: one coroutine per connection, requests answered in
// order with keep-alive, bodies by Content-Length only. Connections are read on the io_context they are
// given; a small answer is written by whichever thread has it (see HttpReply).
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ipc.hpp"

namespace vusk::harness {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::vector<std::uint8_t> body;  // read once into this buffer, to be moved on from here

  const std::string* header(std::string_view name_lower) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<std::uint8_t> bytes;  // a raw answer, sent in place of `body` when not empty
  std::shared_ptr<const FileBody> file;  // a raw answer sent from a file, in place of both when set
  bool head_only = false;  // a HEAD answer: the length of the body, not the body
};

struct Connection;

// Answers one request, once (a second answer is dropped), from any thread. A small response is written at
// once from the thread that has it, so the connection's own thread wakes only for the next request; a
// large one goes back to that thread to be written as the peer reads it.
class HttpReply {
 public:
  HttpReply(std::shared_ptr<Connection> connection, bool keep_alive);
  void operator()(HttpResponse response) const;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

using HttpHandler = std::function<void(HttpRequest, HttpReply)>;

// Accepts connections until the io_context stops.
asio::awaitable<void> serve_http(asio::ip::tcp::acceptor& acceptor, HttpHandler handler);

}  // namespace vusk::harness
