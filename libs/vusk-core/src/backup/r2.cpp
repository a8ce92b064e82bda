/*
 * Sends an encrypted backup file to a presigned Cloudflare R2 URL with libcurl, and streams one
 * back from such a URL. check_r2_url accepts only an HTTPS URL on an R2 storage host with a hex
 * account label and a signature in its query. r2_agent then builds a fresh easy handle for a
 * single transfer from that URL and an R2Route. Uploads run to completion with curl_easy_perform,
 * reading straight from the file descriptor. Downloads hand the handle to R2Body, which drives a
 * multi handle only while its reader waits for bytes.
 */
#include "vusk/backup/r2.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "vusk/unique_fd.hpp"

namespace vusk::backup {

namespace {

// User-facing text; once the file is open, every upload failure (handle creation, curl error or
// non-2xx status) collapses to this one message.
constexpr const char* kUploadRefused = "O R2 recusou o upload. Confira a URL PUT, validade e permissões.";
constexpr const char* kDownloadRefused = "O R2 recusou o download. Confira a URL GET, validade e permissões.";
// Unread bytes at which on_data pauses the transfer: 1 << 20 is 1 MiB.
constexpr std::size_t kBodyHighWater = 1 << 20;

// Deleters, so the easy handle and both header lists are released with the Client on every return
// path.
struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;

// call_once keeps concurrent first transfers from running curl_global_init more than once per
// process.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A fresh client per transfer: proxies and CA roots from the system, the transfer time-out, no redirects.
struct Client {
  Easy easy;
  // libcurl does not copy the lists given to CURLOPT_HTTPHEADER and CURLOPT_CONNECT_TO, so they
  // live in the Client as long as the handle.
  Slist headers;
  Slist connect_to;
  std::string url;
};

// Returns nullopt only when curl_easy_init fails. route.plain_http swaps the scheme to http and
// limits curl to that single protocol; otherwise only https is allowed, so the URL and the
// protocol list always agree.
std::optional<Client> r2_agent(const Url& address, const R2Route& route) {
  init_curl_once();
  Client c{Easy(curl_easy_init()), nullptr, nullptr, {}};
  if (!c.easy) return std::nullopt;
  Url target = address;
  if (route.plain_http) target.scheme = "http";
  c.url = target.href();
  CURL* e = c.easy.get();
  curl_easy_setopt(e, CURLOPT_URL, c.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, route.plain_http ? "http" : "https");
  // With no redirects, a 3xx comes back as the answer itself.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT, route.timeout_seconds);
  // Keeps curl's time-out handling from using signals, which matters when transfers run off the
  // main thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // TLS 1.2 is the lowest version accepted.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Only the headers the signature covers: no Accept, no Expect.
  c.headers.reset(curl_slist_append(curl_slist_append(nullptr, "Accept:"), "Expect:"));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, c.headers.get());
  // route.connect_to is one CONNECT_TO entry: it sends the connection to another host and port
  // while the URL's host still names the request.
  if (!route.connect_to.empty()) {
    c.connect_to.reset(curl_slist_append(nullptr, route.connect_to.c_str()));
    curl_easy_setopt(e, CURLOPT_CONNECT_TO, c.connect_to.get());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");  // a mapped host is reached directly
  }
  return c;
}

// Requires exactly 32 hex digits in either case; a 31-character label, or one containing 'g',
// fails.
bool is_hex_label(std::string_view label) {
  if (label.size() != 32) return false;
  for (char ch : label)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// curl read callback. It returns what one read() gives, and 0 at end of file ends the upload body.
// It retries on EINTR, and any other error aborts the transfer.
size_t read_from_fd(char* buffer, size_t size, size_t count, void* user) {
  int fd = *static_cast<int*>(user);
  for (;;) {
    ssize_t n = ::read(fd, buffer, size * count);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return CURL_READFUNC_ABORT;
  }
}

// Swallows the response body, so curl does not write it to stdout.
size_t discard_body(char*, size_t size, size_t count, void*) { return size * count; }

// The body of a GET, pulled by the reader: the transfer runs only while the reader waits for bytes, and is
// paused while more than 1 MiB sits unread.
class R2Body : public ByteSource {
 public:
  // Takes the Client by value, so the easy handle and its lists live exactly as long as the body.
  // If curl_multi_init fails, multi_ stays null and start returns false.
  explicit R2Body(Client client) : client_(std::move(client)), multi_(curl_multi_init()) {
    CURL* e = client_.easy.get();
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);  // a status of 400 or above ends the transfer
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &R2Body::on_data);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (multi_) curl_multi_add_handle(multi_, e);
  }
  // The easy handle must leave the multi before cleanup. client_ frees the easy handle afterwards,
  // since members are destroyed after the destructor body.
  ~R2Body() override {
    if (!multi_) return;
    curl_multi_remove_handle(multi_, client_.easy.get());
    curl_multi_cleanup(multi_);
  }

  // Runs the request until its first bytes or its end; false when it failed.
  bool start() {
    if (!multi_) return false;
    while (available() == 0 && !done_) pump();
    // True while the transfer is still running with bytes waiting, or once it ended with CURLE_OK.
    // A transfer that ended in error returns false even if some bytes came first.
    return !done_ || result_ == CURLE_OK;
  }

  // A paused transfer is resumed rather than pumped, since a paused handle receives nothing.
  // Resuming may call on_data at once, and the loop then finds the new bytes.
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    while (available() == 0 && !done_) {
      if (paused_) {
        paused_ = false;
        curl_easy_pause(client_.easy.get(), CURLPAUSE_CONT);
        continue;
      }
      pump();
    }
    // Reached only once done. An error result becomes the download message, and a clean end reads
    // 0 as end of stream.
    if (available() == 0) {
      if (result_ != CURLE_OK) return std::unexpected(kDownloadRefused);
      return 0;
    }
    std::size_t n = std::min(out.size(), available());
    std::memcpy(out.data(), pending_.data() + offset_, n);
    offset_ += n;
    // The buffer resets only when fully drained. For example, with 100 KiB pending, reads of 64
    // KiB and then 36 KiB bring offset_ back to 0.
    if (offset_ == pending_.size()) pending_.clear(), offset_ = 0;
    return n;
  }

 private:
  std::size_t available() const { return pending_.size() - offset_; }

  // Returning CURL_WRITEFUNC_PAUSE leaves the chunk inside curl, which delivers it again after
  // resume, so no bytes are lost. The test is on what is already pending, so pending_ can pass 1
  // MiB by up to one chunk.
  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<R2Body*>(user);
    if (self->available() >= kBodyHighWater) {
      self->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->pending_.insert(self->pending_.end(), data, data + size * count);
    return size * count;
  }

  // One step of the multi handle. A multi error ends the body with CURLE_FAILED_INIT, and a done
  // message stores curl's result, including an HTTP 400+ through FAILONERROR. It waits up to 1000
  // ms for socket activity only when nothing is pending and the handle is not paused.
  void pump() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      finish(CURLE_FAILED_INIT);
      return;
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left))
      if (msg->msg == CURLMSG_DONE) finish(msg->data.result);
    if (!done_ && available() == 0 && !paused_) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }

  void finish(CURLcode result) {
    done_ = true;
    result_ = result;
  }

  Client client_;
  CURLM* multi_;
  // Received bytes; only those from offset_ on are unread.
  std::vector<std::uint8_t> pending_;
  std::size_t offset_ = 0;
  // Set when on_data refused a chunk; read clears it before resuming.
  bool paused_ = false;
  bool done_ = false;
  // Meaningful only once done_ is set.
  CURLcode result_ = CURLE_OK;
};

}  // namespace

// True only when the form-decoded query has a parameter named exactly X-Amz-Signature; a missing
// query is false.
bool has_amz_signature(const std::optional<std::string>& query) {
  if (!query) return false;
  for (const auto& [name, value] : parse_form_urlencoded(*query))
    if (name == "X-Amz-Signature") return true;
  return false;
}

// Surrounding whitespace is trimmed before parsing. The host must be exactly 32 hex digits, a dot,
// then kR2StorageDomain, so a host like 'abc.' plus the domain fails. Also refused: any scheme but
// https, an explicit port, credentials, a fragment, an opaque path, a bare '/' path with no
// object, and a query without the signature.
std::expected<Url, std::string> check_r2_url(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  auto url = parse_url(text);
  if (!url) return std::unexpected("URL assinada do R2 inválida.");
  const std::string host = url->host.value_or("");
  const std::size_t dot = host.find('.');
  const bool r2_host = url->host_kind == HostKind::Domain && dot != std::string::npos &&
                       is_hex_label(std::string_view(host).substr(0, dot)) &&
                       host.substr(dot + 1) == kR2StorageDomain;
  if (url->scheme != "https" || !r2_host || url->port || !url->username.empty() || !url->password.empty() ||
      url->fragment || url->has_opaque_path || url->pathname() == "/" || !has_amz_signature(url->query))
    return std::unexpected("Use uma URL assinada HTTPS do endpoint S3 do Cloudflare R2.");
  return *url;
}

// Only the URL's path names the object; host and query are dropped.
std::string r2_object_path(const Url& address) { return address.pathname(); }

// fstat's size becomes the declared upload length, and curl reads that many bytes from the
// descriptor. open and fstat failures return their OS error text.
std::expected<void, std::string> upload_encrypted_backup(const Url& address, const std::filesystem::path& container,
                                                         const R2Route& route) {
  unique_fd fd(::open(container.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error_text(errno));
  auto client = r2_agent(address, route);
  if (!client) return std::unexpected(kUploadRefused);
  CURL* e = client->easy.get();
  // READDATA points at this local int, which stays valid because curl_easy_perform runs and
  // returns inside this function.
  int raw_fd = fd.get();
  curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
  curl_easy_setopt(e, CURLOPT_READFUNCTION, &read_from_fd);
  curl_easy_setopt(e, CURLOPT_READDATA, &raw_fd);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &discard_body);
  // FAILONERROR is not set here, so an HTTP error does not fail perform; the status is checked
  // below.
  if (curl_easy_perform(e) != CURLE_OK) return std::unexpected(kUploadRefused);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Redirects are not followed, so a 3xx answer stored nothing.
  if (status < 200 || status > 299) return std::unexpected(kUploadRefused);
  return {};
}

// Returns only after the first bytes arrived or the transfer ended cleanly, so an HTTP error
// surfaces here rather than at the first read.
std::expected<std::unique_ptr<ByteSource>, std::string> download_encrypted_backup(const Url& address,
                                                                                  const R2Route& route) {
  auto client = r2_agent(address, route);
  if (!client) return std::unexpected(kDownloadRefused);
  auto body = std::make_unique<R2Body>(std::move(*client));
  if (!body->start()) return std::unexpected(kDownloadRefused);
  return std::unique_ptr<ByteSource>(std::move(body));
}

}  // namespace vusk::backup
