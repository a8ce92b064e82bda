#pragma once
// The preview HTTP agent: GETs that only ever connect to public addresses, follow redirects themselves
// (each hop admitted again) and stop at the caller's deadline.
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vusk/bookmark/public_address.hpp"
#include "vusk/url.hpp"

namespace vusk {

using Deadline = std::chrono::steady_clock::time_point;

inline constexpr const char* kPreviewUserAgent = "Vusk/0.1 (Bookmark Preview)";

enum class FetchFailureKind {
  Refused,
  TimedOut,
  TooManyRedirects,
  InvalidRedirect,
  HostNotFound,
  Connection
};

struct FetchFailure {
  FetchFailureKind kind;
  std::string message;  // the admission sentence for Refused; a diagnostic otherwise
};

// How much of a body to keep, chosen once the status and headers are known.
struct BodyLimit {
  std::size_t max_bytes = 0;
  bool truncate = false;  // true: later bytes are dropped; false: a longer body is a read failure
};

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool body_failed = false;  // too long for a strict limit, or the transfer broke while reading it
};

using BodyPolicy = std::function<BodyLimit(const HttpResponse& head)>;

struct AgentOptions {
  // Which connected addresses are allowed; tests widen it to loopback. Production: is_public_ip.
  std::function<bool(const IpAddress&)> address_allowed;
  // Host name to addresses; tests map names onto 127.0.0.1. Production: the system resolver.
  std::function<std::vector<IpAddress>(const std::string& host)> resolve;
  // The longest any one request may take; tests shorten it.
  std::chrono::milliseconds hop_cap = std::chrono::seconds(7);
};

// The proxy variables, each from its lower- or upper-case spelling.
struct ProxyEnvironment {
  std::string http_proxy, https_proxy, all_proxy, no_proxy;
  static ProxyEnvironment from_process();
};

// The proxy a request to this address goes through, or "" for a direct connection (pinned, every socket
// checked). Names compare in lower case without a trailing dot, as the address's host is normalised.
std::string proxy_route(const Url& address, const ProxyEnvironment& env);

class PreviewAgent {
 public:
  explicit PreviewAgent(AgentOptions options = {});
  ~PreviewAgent();
  PreviewAgent(const PreviewAgent&) = delete;
  PreviewAgent& operator=(const PreviewAgent&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// One guarded GET. `address` ends as the last hop's address.
std::expected<HttpResponse, FetchFailure> fetch_following_redirects(PreviewAgent& agent, Url& address,
                                                                    std::string_view accept,
                                                                    Deadline deadline,
                                                                    const BodyPolicy& body);

// The header's value, or "" when absent or holding a byte other than TAB and 0x20-0x7E.
std::string header_value(const HttpResponse& response, std::string_view name);

// The media type of Content-Type: up to ";", trimmed, ASCII lower case.
std::string media_type(const HttpResponse& response);

}  // namespace vusk
