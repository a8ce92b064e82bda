#include "harness/http_server.hpp"

#include <sys/sendfile.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <asio/post.hpp>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "vusk/large_buffer.hpp"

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

std::vector<asio::const_buffer> response_buffers(const HttpResponse& r, const std::string& head) {
  std::vector<asio::const_buffer> buffers{asio::buffer(head)};
  if (!r.head_only) buffers.push_back(r.bytes.empty() ? asio::buffer(r.body) : asio::buffer(r.bytes));
  return buffers;
}

std::size_t body_size(const HttpResponse& r) {
  if (r.file) return r.file->size;
  return r.bytes.empty() ? r.body.size() : r.bytes.size();
}

HttpResponse plain_error(int status) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = reason(status);
  return r;
}

// A response this small fits the socket's send buffer: a blocking write of it returns at once.
constexpr std::size_t kWriteAtOnceBytes = 64 * 1024;

}  // namespace

// One connection: its socket, and whether the answer to its latest request is still to be written. One
// request is answered at a time, so a write never overlaps another; the connection reads the next request
// meanwhile (a read and a write may be in progress together).
struct Connection {
  explicit Connection(asio::ip::tcp::socket s) : socket(std::move(s)) {}

  asio::ip::tcp::socket socket;
  std::mutex mutex;
  bool answering = false;
  std::function<void()> on_answered;  // the connection's wait for the answer, when it waits

  // Called once the answer is written, from the thread that wrote it.
  void answered() {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex);
      answering = false;
      resume = std::move(on_answered);
      on_answered = nullptr;
    }
    if (resume) asio::post(socket.get_executor(), std::move(resume));
  }

  bool still_answering() {
    std::lock_guard lock(mutex);
    return answering;
  }

  // Completes once no answer is outstanding.
  asio::awaitable<void> until_answered() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [this](auto handler) {
          auto shared = std::make_shared<decltype(handler)>(std::move(handler));
          auto resume = [shared] { std::move (*shared)(); };
          {
            std::lock_guard lock(mutex);
            if (answering) {
              on_answered = std::move(resume);
              return;
            }
          }
          asio::post(socket.get_executor(), std::move(resume));
        },
        asio::use_awaitable);
  }
};

namespace {

// Sends the file's bytes from `offset` on, straight from the page cache to the socket, waiting for room in
// the socket as needed; `done` gets the outcome. A file that ends before its size fails the answer: the
// length is already promised, so the connection ends.
template <class Done>
void send_file(std::shared_ptr<Connection> connection, std::shared_ptr<const FileBody> file, std::uint64_t offset,
               Done done) {
  constexpr std::size_t kStep = 1 << 20;
  asio::error_code ec;
  connection->socket.native_non_blocking(true, ec);
  if (ec) return done(ec);
  while (offset < file->size) {
    off_t at = static_cast<off_t>(offset);
    const ssize_t n = ::sendfile(connection->socket.native_handle(), file->fd.get(), &at,
                                 static_cast<std::size_t>(std::min<std::uint64_t>(file->size - offset, kStep)));
    if (n > 0) {
      offset += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      connection->socket.async_wait(asio::ip::tcp::socket::wait_write,
                                    [connection, file, offset, done](asio::error_code waited) {
                                      if (waited) return done(waited);
                                      send_file(connection, file, offset, done);
                                    });
      return;
    }
    return done(n == 0 ? asio::error::eof : asio::error_code(errno, asio::system_category()));
  }
  done(asio::error_code());
}

}  // namespace

struct HttpReply::Pending {
  std::shared_ptr<Connection> connection;
  bool keep_alive;
  std::atomic<bool> replied{false};
};

HttpReply::HttpReply(std::shared_ptr<Connection> connection, bool keep_alive)
    : pending_(std::make_shared<Pending>(std::move(connection), keep_alive)) {}

void HttpReply::operator()(HttpResponse response) const {
  if (pending_->replied.exchange(true)) return;
  auto connection = pending_->connection;
  const bool keep_alive = pending_->keep_alive;
  if (!response.file && body_size(response) <= kWriteAtOnceBytes) {
    const std::string head = response_head(response, body_size(response), keep_alive);
    asio::error_code ec;
    asio::write(connection->socket, response_buffers(response, head), ec);
    // A peer that went away: the connection's read fails and ends it.
    if (ec || !keep_alive) connection->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    connection->answered();
    return;
  }
  asio::post(connection->socket.get_executor(), [connection, keep_alive, r = std::move(response)]() mutable {
    auto held = std::make_shared<HttpResponse>(std::move(r));
    auto head = std::make_shared<std::string>(response_head(*held, body_size(*held), keep_alive));
    auto done = [connection, keep_alive](asio::error_code ec) {
      if (ec || !keep_alive) connection->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
      connection->answered();
    };
    if (held->file && !held->head_only) {
      asio::async_write(connection->socket, asio::buffer(*head),
                        [connection, held, head, done](asio::error_code ec, std::size_t) {
                          if (ec) return done(ec);
                          send_file(connection, held->file, 0, done);
                        });
      return;
    }
    asio::async_write(connection->socket, response_buffers(*held, *head),
                      [held, head, done](asio::error_code ec, std::size_t) { done(ec); });
  });
}

namespace {

asio::awaitable<void> write_plain_error(Connection& c, int status) {
  HttpResponse r = plain_error(status);
  std::string head = response_head(r, r.body.size(), false);
  co_await asio::async_write(c.socket, response_buffers(r, head), asio::use_awaitable);
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, const HttpHandler& handler) {
  auto& socket = connection->socket;
  std::string pending;
  try {
    for (;;) {
      std::size_t head_size =
          co_await asio::async_read_until(socket, asio::dynamic_buffer(pending, kMaxHeaderBytes), "\r\n\r\n",
                                          asio::use_awaitable);
      // Answers go out in the order of their requests: the next one waits for the one before.
      if (connection->still_answering()) co_await connection->until_answered();
      auto head = parse_head(std::string_view(pending).substr(0, head_size));
      if (!head) {
        co_await write_plain_error(*connection, 400);
        co_return;
      }
      if (head->content_length > kMaxBodyBytes) {
        co_await write_plain_error(*connection, 413);
        co_return;
      }
      // The body goes straight into its own buffer: the bytes that came with the head, then the rest
      // read from the socket into place.
      auto& body = head->request.body;
      reserve_large(body, head->content_length);
      body.resize(head->content_length);
      const std::size_t early = std::min(pending.size() - head_size, body.size());
      if (early > 0) std::memcpy(body.data(), pending.data() + head_size, early);
      pending.erase(0, head_size + early);
      // Each read takes all the socket holds, not Asio's 64 KiB a step.
      const auto as_much_as_there_is = [](const asio::error_code& ec, std::size_t) {
        return ec ? std::size_t{0} : std::numeric_limits<std::size_t>::max();
      };
      if (early < body.size())
        co_await asio::async_read(socket, asio::buffer(body.data() + early, body.size() - early), as_much_as_there_is,
                                  asio::use_awaitable);

      const bool keep_alive = head->keep_alive;
      {
        std::lock_guard lock(connection->mutex);
        connection->answering = true;
      }
      handler(std::move(head->request), HttpReply(connection, keep_alive));
      if (!keep_alive) {
        if (connection->still_answering()) co_await connection->until_answered();
        co_return;
      }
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
    asio::co_spawn(acceptor.get_executor(),
                   serve_connection(std::make_shared<Connection>(std::move(socket)), handler), asio::detached);
  }
}

}  // namespace vusk::harness
