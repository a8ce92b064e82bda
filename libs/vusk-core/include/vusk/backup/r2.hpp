#pragma once
// Cloud backups through pre-signed Cloudflare R2 addresses: only an HTTPS address of R2's S3 endpoint that
// carries a signature is accepted; one PUT uploads a container, one GET streams one back. No redirect is
// followed. Sentences never show the address, which carries the signature.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vusk/backup/container.hpp"
#include "vusk/url.hpp"

namespace vusk::backup {

inline constexpr const char* kR2StorageDomain = "r2.cloudflarestorage.com";
inline constexpr long kR2TransferSeconds = 1800;

// How a checked address is reached. The defaults are the real thing; tests map the R2 host onto a server
// of their own on 127.0.0.1, and only they may ask for plain HTTP to it.
struct R2Route {
  std::string connect_to;   // a libcurl CONNECT_TO entry "host:port:127.0.0.1:port", or empty
  bool plain_http = false;  // test servers only: never set by the program
  long timeout_seconds = kR2TransferSeconds;
};

std::expected<Url, std::string> check_r2_url(std::string_view text);
bool has_amz_signature(const std::optional<std::string>& query);
// The address's path ("/bucket/key"), without host and query: what the history keeps.
std::string r2_object_path(const Url& address);

// One PUT of the container; only a 2xx answer is a stored object.
std::expected<void, std::string> upload_encrypted_backup(const Url& address, const std::filesystem::path& container,
                                                         const R2Route& route = {});

// One GET; the body arrives as it is read. A failed request, or one that fails while its body is read,
// gives the download sentence.
std::expected<std::unique_ptr<ByteSource>, std::string> download_encrypted_backup(const Url& address,
                                                                                  const R2Route& route = {});

}  // namespace vusk::backup
