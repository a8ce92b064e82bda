/*
 * Performs preview HTTP GETs through libcurl while refusing connections to addresses the agent
 * does not allow. fetch_following_redirects checks every hop with check_public_url and runs
 * one_get under the tighter of the remaining deadline and the agent's hop cap. one_get picks a
 * proxy from the environment via proxy_route; a direct request to a domain is resolved here,
 * filtered by address_allowed and pinned with CURLOPT_RESOLVE, and on_open_socket checks the real
 * connect address again. on_header and on_body fill a Transfer per attempt, with the BodyPolicy
 * deciding at the first body bytes how much to keep. One curl handle and one SocketGate belong to
 * each agent and are reset and rewritten for every request.
 */
#include "vusk/bookmark/guarded_fetch.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace vusk {
namespace {

// Hops are numbered from 0, and a redirect received on hop 5 fails, so at most five redirects are
// followed.
constexpr int kRedirectLimit = 5;
// Cap on distinct addresses kept from one getaddrinfo answer.
constexpr std::size_t kResolvedAddressCap = 16;

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

void init_curl_once() {
  // A function-local static runs curl_global_init once, even with concurrent first callers.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The lower-case name wins when set, and an empty value counts as unset.
std::string env_either(const char* lower_name, const char* upper_name) {
  const char* v = std::getenv(lower_name);
  if (!v || !*v) v = std::getenv(upper_name);
  return (v && *v) ? v : "";
}

// A host as routes compare it: lower case, brackets and one trailing dot dropped.
std::string route_host(std::string_view host) {
  std::string h = ascii_lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

// If either side is an IP, both must parse to the same address, so an address entry never
// suffix-matches a name. Otherwise an exact match or a suffix on a label boundary: "a.example.com"
// matches "example.com", "badexample.com" does not.
bool same_host(const std::string& host, const std::string& entry) {
  auto a = parse_ip(host), b = parse_ip(entry);
  if (a || b) return a && b && a->v6 == b->v6 && a->bytes == b->bytes;
  if (host == entry) return true;
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

// One NO_PROXY entry: "*", a name (leading dot optional), an address, "[v6]", each with an optional ":port".
bool no_proxy_entry_matches(std::string_view raw, const std::string& host, std::uint16_t port) {
  std::string entry = ascii_lower(trim(raw));
  if (entry == "*") return true;
  std::optional<std::string> entry_port;
  if (!entry.empty() && entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < entry.size()) {
      if (entry[close + 1] != ':') return false;
      entry_port = entry.substr(close + 2);
    }
    entry = entry.substr(1, close - 1);
  } else if (std::count(entry.begin(), entry.end(), ':') == 1) {
    size_t colon = entry.find(':');
    entry_port = entry.substr(colon + 1);
    entry.resize(colon);
  }
  // A port-qualified entry applies only to that port, e.g. "example.com:8080" never matches a
  // request to port 443.
  if (entry_port && *entry_port != std::to_string(port)) return false;
  // Dots are stripped so ".example.com" also matches example.com itself.
  if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
  if (!entry.empty() && entry.back() == '.') entry.pop_back();
  return !entry.empty() && same_host(host, entry);
}

// The system resolver, abandoned (not cancelled) when it outlasts the hop: getaddrinfo cannot be interrupted.
std::expected<std::vector<IpAddress>, bool> system_resolve(const std::string& host,
                                                           std::chrono::milliseconds timeout) {
  // Held by shared_ptr in both threads, so a timed-out caller can return while the detached thread
  // still writes here later.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool failed = false;
    std::vector<IpAddress> addresses;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &res);
    std::vector<IpAddress> found;
    // Only IPv4 and IPv6 results are kept, deduplicated and capped.
    for (addrinfo* ai = res; ai && found.size() < kResolvedAddressCap; ai = ai->ai_next) {
      IpAddress ip;
      if (ai->ai_family == AF_INET) {
        std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
      } else if (ai->ai_family == AF_INET6) {
        ip.v6 = true;
        std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr, 16);
      } else {
        continue;
      }
      if (std::none_of(found.begin(), found.end(),
                       [&](const IpAddress& o) { return o.v6 == ip.v6 && o.bytes == ip.bytes; }))
        found.push_back(ip);
    }
    if (res) freeaddrinfo(res);
    std::lock_guard lock(shared->m);
    shared->failed = rc != 0;
    shared->addresses = std::move(found);
    shared->done = true;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->m);
  // The error value true means timeout, false means the resolver failed.
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->done; })) return std::unexpected(true);
  if (shared->failed) return std::unexpected(false);
  return shared->addresses;
}

// Per-attempt state shared by the header and body callbacks; the body limit is fixed at the first
// body chunk, and stopped_on_purpose marks an abort this code caused.
struct Transfer {
  HttpResponse response;
  const BodyPolicy* policy = nullptr;
  bool redirect = false;
  bool head_seen = false;
  bool body_started = false;
  BodyLimit limit;
  bool stopped_on_purpose = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Each status line, such as a 100 Continue or a proxy's CONNECT reply, clears earlier headers,
  // so only the last response's headers remain.
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();
    size_t sp = line.find(' ');
    // The status is the three characters after the first space, or 0 when there is no space.
    t->response.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    t->redirect = is_redirect(t->response.status);
  } else {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1))));
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // The policy is consulted once, at the first body chunk, when headers are complete; redirect and
  // 1xx bodies get a zero limit so they are discarded.
  if (!t->body_started) {
    t->body_started = true;
    if (t->redirect || t->response.status < 200)
      t->limit = {0, true};
    else
      t->limit = t->policy && *t->policy ? (*t->policy)(t->response) : BodyLimit{};
  }
  std::string& body = t->response.body;
  // Truncation keeps exactly max_bytes (limit 10, body 8, chunk 5 appends 2); otherwise the body
  // is marked failed. Returning 0 aborts libcurl with a write error that one_get accepts because
  // stopped_on_purpose is set.
  if (body.size() + n > t->limit.max_bytes) {
    if (t->limit.truncate)
      body.append(data, t->limit.max_bytes - body.size());
    else
      t->response.body_failed = true;
    t->stopped_on_purpose = true;
    return 0;
  }
  body.append(data, n);
  return n;
}

struct SocketGate {
  const std::function<bool(const IpAddress&)>* allowed = nullptr;
  bool through_proxy = false;
};

curl_socket_t on_open_socket(void* user, curlsocktype, curl_sockaddr* addr) {
  auto* gate = static_cast<SocketGate*>(user);
  // Through a proxy the socket reaches the proxy, so the check is skipped; a direct connection
  // must pass address_allowed, and other families are refused.
  if (!gate->through_proxy) {
    IpAddress ip;
    if (addr->family == AF_INET) {
      std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in*>(&addr->addr)->sin_addr, 4);
    } else if (addr->family == AF_INET6) {
      ip.v6 = true;
      std::memcpy(ip.bytes.data(), &reinterpret_cast<sockaddr_in6*>(&addr->addr)->sin6_addr, 16);
    } else {
      return CURL_SOCKET_BAD;
    }
    if (!(*gate->allowed)(ip)) return CURL_SOCKET_BAD;
  }
  return socket(addr->family, addr->socktype, addr->protocol);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::from_process() {
  return {env_either("http_proxy", "HTTP_PROXY"), env_either("https_proxy", "HTTPS_PROXY"),
          env_either("all_proxy", "ALL_PROXY"), env_either("no_proxy", "NO_PROXY")};
}

std::string proxy_route(const Url& address, const ProxyEnvironment& env) {
  const std::string host = route_host(address.host.value_or(""));
  // Port 0 when none is known, so a port-qualified entry cannot match.
  const std::uint16_t port = address.effective_port().value_or(0);
  // Comma-separated entries; any match sends the request direct, shown by an empty result.
  std::string_view list = env.no_proxy;
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (no_proxy_entry_matches(list.substr(0, comma), host, port)) return "";
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  const std::string& chosen = address.scheme == "https" ? env.https_proxy : env.http_proxy;
  // The scheme's own proxy first, then all_proxy.
  return chosen.empty() ? env.all_proxy : chosen;
}

struct PreviewAgent::Impl {
  AgentOptions options;
  CurlHandle handle;
  SocketGate gate;
};

PreviewAgent::PreviewAgent(AgentOptions options) : impl_(std::make_unique<Impl>()) {
  init_curl_once();
  // is_public_ip is the default filter when none is given.
  if (!options.address_allowed) options.address_allowed = is_public_ip;
  impl_->options = std::move(options);
  impl_->handle.reset(curl_easy_init());
  // Points into options owned by the same Impl, so it stays valid for the agent's lifetime.
  impl_->gate.allowed = &impl_->options.address_allowed;
}

PreviewAgent::~PreviewAgent() = default;

namespace {

std::expected<HttpResponse, FetchFailure> one_get(PreviewAgent::Impl& agent, const Url& address,
                                                  std::string_view accept, std::chrono::milliseconds timeout,
                                                  const BodyPolicy& body) {
  CURL* h = agent.handle.get();
  if (!h) return std::unexpected(FetchFailure{FetchFailureKind::Connection, "no HTTP client"});
  const auto started = std::chrono::steady_clock::now();
  // Clears every option of the previous request on this shared handle.
  curl_easy_reset(h);
  const std::string href = address.href();
  // The route is decided here alone (libcurl is told not to read the environment again), so a request that
  // goes direct is always pinned and checked.
  const std::string proxy = proxy_route(address, ProxyEnvironment::from_process());
  agent.gate.through_proxy = !proxy.empty();

  CurlList resolve_pin;
  // Only direct requests to a domain are resolved here; IP literals meet the check in
  // on_open_socket, and proxied requests leave resolution to the proxy.
  if (proxy.empty() && address.host_kind == HostKind::Domain) {
    std::vector<IpAddress> found;
    if (agent.options.resolve) {
      found = agent.options.resolve(*address.host);
    } else {
      // The system resolver runs on the same hop timeout and is abandoned when it exceeds it.
      auto r = system_resolve(*address.host, timeout);
      if (!r) {
        if (r.error())
          return std::unexpected(FetchFailure{FetchFailureKind::Connection, "name resolution timed out"});
        return std::unexpected(FetchFailure{FetchFailureKind::HostNotFound, "host not found"});
      }
      found = std::move(*r);
    }
    std::string pinned;
    for (const auto& ip : found) {
      if (!agent.options.address_allowed(ip)) continue;
      if (!pinned.empty()) pinned += ",";
      pinned += ip.v6 ? "[" + ip.text() + "]" : ip.text();
    }
    // When every resolved address is refused, the host is treated as not found.
    if (pinned.empty())
      return std::unexpected(FetchFailure{FetchFailureKind::HostNotFound, "no public address"});
    const std::string port = ":" + std::to_string(*address.effective_port()) + ":";
    resolve_pin.reset(curl_slist_append(nullptr, (*address.host + port + pinned).c_str()));
    // A name with a trailing dot gets a second entry without it, so the pin applies to either
    // spelling.
    if (address.host->ends_with('.'))
      curl_slist_append(resolve_pin.get(),
                        (address.host->substr(0, address.host->size() - 1) + port + pinned).c_str());
  }
  // Name resolution spends the same budget as the transfer.
  timeout -=
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  if (timeout.count() <= 0)
    return std::unexpected(FetchFailure{FetchFailureKind::Connection, "name resolution timed out"});
  std::string accept_line = "Accept: " + std::string(accept);
  CurlList headers(curl_slist_append(nullptr, accept_line.c_str()));

  Transfer t;
  t.policy = &body;
  curl_easy_setopt(h, CURLOPT_URL, href.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are left to fetch_following_redirects so each hop is checked again.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which matters when requests run off the main
  // thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kPreviewUserAgent);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(std::max<std::int64_t>(1, timeout.count())));
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (resolve_pin) curl_easy_setopt(h, CURLOPT_RESOLVE, resolve_pin.get());
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &agent.gate);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  CURLcode rc = curl_easy_perform(h);
  // The handle stops pointing at the local lists before they are freed at scope end.
  curl_easy_setopt(h, CURLOPT_RESOLVE, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

  // A body this code cut short still counts as a complete response.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped_on_purpose)) return std::move(t.response);
  if (t.body_started && !t.redirect) {
    // Headers arrived, the body broke off: a response whose body cannot be read.
    t.response.body_failed = true;
    return std::move(t.response);
  }
  // Anything else with no usable response becomes a failure, split into host-not-found and
  // connection errors.
  if (rc == CURLE_COULDNT_RESOLVE_HOST)
    return std::unexpected(FetchFailure{FetchFailureKind::HostNotFound, curl_easy_strerror(rc)});
  return std::unexpected(FetchFailure{FetchFailureKind::Connection, curl_easy_strerror(rc)});
}

}  // namespace

std::expected<HttpResponse, FetchFailure> fetch_following_redirects(PreviewAgent& agent, Url& address,
                                                                    std::string_view accept,
                                                                    Deadline deadline,
                                                                    const BodyPolicy& body) {
  for (int hop = 0;; ++hop) {
    // The first address and every redirect target must pass check_public_url.
    if (auto ok = check_public_url(address); !ok)
      return std::unexpected(FetchFailure{FetchFailureKind::Refused, ok.error()});
    // The fragment is never sent, and a fragment from a Location header is dropped too.
    address.fragment.reset();
    auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0)
      return std::unexpected(FetchFailure{FetchFailureKind::TimedOut, "deadline passed"});
    auto response =
        one_get(agent.impl(), address, accept, std::min(remaining, agent.impl().options.hop_cap), body);
    if (!response) return response;
    if (!is_redirect(response->status)) return response;
    // header_value gives empty for an absent or unusable Location, which ends as an invalid
    // redirect.
    std::string location = header_value(*response, "location");
    std::optional<Url> next;
    if (!location.empty()) next = join_url(address, location);
    if (!next) return std::unexpected(FetchFailure{FetchFailureKind::InvalidRedirect, "unusable Location"});
    address = std::move(*next);
    if (hop == kRedirectLimit)
      return std::unexpected(FetchFailure{FetchFailureKind::TooManyRedirects, "too many redirects"});
  }
}

std::string header_value(const HttpResponse& response, std::string_view name) {
  std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : response.headers) {
    if (ascii_lower(key) != wanted) continue;
    // Only the first header whose name matches without regard to case counts; a value with control
    // or non-ASCII bytes (tab allowed) reads as absent.
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7E)) return "";
    return value;
  }
  return "";
}

std::string media_type(const HttpResponse& response) {
  std::string v = header_value(response, "content-type");
  // E.g. "Text/HTML; charset=utf-8" gives "text/html".
  return ascii_lower(trim(std::string_view(v).substr(0, v.find(';'))));
}

}  // namespace vusk
