#include "harness/http_server.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

namespace vusk::harness {

namespace {

// A page call carries at most a 64 MiB file, which a JSON body can hold as Base64 with some room to spare.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 160 * 1024 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 500: return "Internal Server Error";
    default: return "Unknown";
  }
}

struct Head {
  HttpRequest request;
  std::size_t content_length = 0;
  bool keep_alive = true;
};

// Parses the request line and headers; none for a malformed head.
std::optional<Head> parse_head(std::string_view text) {
  Head head;
  auto line_end = text.find("\r\n");
  std::string_view line = text.substr(0, line_end);
  auto sp1 = line.find(' ');
  auto sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
  head.request.method = std::string(line.substr(0, sp1));
  head.request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::string_view version = line.substr(sp2 + 1);
  if (!version.starts_with("HTTP/1.")) return std::nullopt;
  head.keep_alive = version != "HTTP/1.0";

  std::size_t pos = line_end + 2;
  bool has_host = false;
  while (pos < text.size()) {
    auto end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(pos, end - pos);
    pos = end + 2;
    if (field.empty()) break;
    auto colon = field.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string name = lower(trim(field.substr(0, colon)));
    std::string value(trim(field.substr(colon + 1)));
    if (name == "content-length") {
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), head.content_length);
      if (ec != std::errc() || p != value.data() + value.size()) return std::nullopt;
    } else if (name == "host") {
      if (has_host) return std::nullopt;  // HTTP's rule: a request with two hosts is malformed
      has_host = true;
    } else if (name == "transfer-encoding") {
      return std::nullopt;  // our callers always send a length
    } else if (name == "connection") {
      auto v = lower(value);
      if (v == "close") head.keep_alive = false;
      if (v == "keep-alive") head.keep_alive = true;
    }
    head.request.headers.emplace_back(std::move(name), std::move(value));
  }
  return head;
}

std::string response_head(const HttpResponse& r, std::size_t length, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  if (!r.content_type.empty()) out += "Content-Type: " + r.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(length) + "\r\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return out;
}

asio::awaitable<void> write_response(asio::ip::tcp::socket& socket, const HttpResponse& r, bool keep_alive) {
  const bool raw = !r.bytes.empty();
  std::string head = response_head(r, raw ? r.bytes.size() : r.body.size(), keep_alive);
  std::vector<asio::const_buffer> buffers{asio::buffer(head)};
  if (!r.head_only) buffers.push_back(raw ? asio::buffer(r.bytes) : asio::buffer(r.body));
  co_await asio::async_write(socket, buffers, asio::use_awaitable);
}

HttpResponse plain_error(int status) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = reason(status);
  return r;
}

asio::awaitable<void> serve_connection(asio::ip::tcp::socket socket, const HttpHandler& handler) {
  std::string pending;
  try {
    for (;;) {
      std::size_t head_size =
          co_await asio::async_read_until(socket, asio::dynamic_buffer(pending, kMaxHeaderBytes), "\r\n\r\n",
                                          asio::use_awaitable);
      auto head = parse_head(std::string_view(pending).substr(0, head_size));
      if (!head) {
        co_await write_response(socket, plain_error(400), false);
        co_return;
      }
      if (head->content_length > kMaxBodyBytes) {
        co_await write_response(socket, plain_error(413), false);
        co_return;
      }
      // The body goes straight into its own buffer: the bytes that came with the head, then the rest
      // read from the socket into place.
      auto& body = head->request.body;
      body.resize(head->content_length);
      const std::size_t early = std::min(pending.size() - head_size, body.size());
      if (early > 0) std::memcpy(body.data(), pending.data() + head_size, early);
      pending.erase(0, head_size + early);
      if (early < body.size())
        co_await asio::async_read(socket, asio::buffer(body.data() + early, body.size() - early), asio::use_awaitable);

      bool keep_alive = head->keep_alive;
      HttpResponse response = co_await handler(std::move(head->request));
      co_await write_response(socket, response, keep_alive);
      if (!keep_alive) co_return;
    }
  } catch (const std::exception&) {
    // The peer went away or sent something we cannot read: the connection simply ends.
  }
}

}  // namespace

const std::string* HttpRequest::header(std::string_view name_lower) const {
  for (const auto& [name, value] : headers)
    if (name == name_lower) return &value;
  return nullptr;
}

asio::awaitable<void> serve_http(asio::ip::tcp::acceptor& acceptor, HttpHandler handler) {
  for (;;) {
    asio::ip::tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    socket.set_option(asio::ip::tcp::no_delay(true));
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), handler), asio::detached);
  }
}

}  // namespace vusk::harness
