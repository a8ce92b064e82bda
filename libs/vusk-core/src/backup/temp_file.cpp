/*
 * Supplies the backup code's small system helpers. These are error text from errno values and
 * error objects, random bytes from getrandom, and random letters and unique names built from those
 * bytes. It also makes scratch files and temporary folders, and a TempDir removes its folder and
 * contents when it goes away unless it is kept.
 */
#include "vusk/backup/temp_file.hpp"

#include "vusk/storage/workspace_error.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace vusk::backup {

namespace fs = std::filesystem;

std::string os_error_text(int err) { return io_error_from_errno(err).description; }

// Generic and system categories carry errno values, so they get the same wording as a raw errno;
// any other category uses its own message.
std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

std::string os_error_text(const IoError& error) {
  return error.os_code != 0 ? os_error_text(error.os_code) : error.description;
}

bool fill_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked, so it is called until the span is full; a
    // return of 0, or an error other than EINTR, fails.
    ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

std::expected<std::string, std::string> random_alnum(std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  std::uint8_t pool[32];
  while (out.size() < n) {
    if (!fill_random(pool)) return std::unexpected("Falha ao gerar identificador.");
    for (std::uint8_t b : pool) {
      if (b >= 248) continue;  // 248 = 4 * 62: keeps every letter equally likely
      // For example, byte 70 gives 70 % 62 = 8, which is 'I'. When skipped bytes leave the string
      // short, the next pass draws a fresh pool.
      out.push_back(kAlphabet[b % 62]);
      if (out.size() == n) break;
    }
  }
  return out;
}

std::expected<std::string, std::string> unique_name(std::string_view prefix) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return std::unexpected("Relógio inválido.");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  std::uint8_t bytes[8];
  if (!fill_random(bytes)) return std::unexpected("Falha ao gerar identificador.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(prefix);
  // The result reads "prefix-<seconds since epoch>-<16 hex digits>", with the eight random bytes
  // written high nibble first.
  name += "-" + std::to_string(seconds) + "-";
  for (std::uint8_t b : bytes) {
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

fs::path system_temp_dir() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : dir;
}

std::expected<TempFile, std::string> create_scratch_file(const fs::path& dir) {
  auto made = create_temp_file(dir, ".tmp", 0600);
  if (!made) return std::unexpected(os_error_text(made.error()));
  return std::move(*made);
}

std::expected<TempDir, std::string> TempDir::create(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0;; ++attempt) {
    auto letters = random_alnum(6);
    if (!letters) return std::unexpected(letters.error());
    fs::path path = parent / (std::string(prefix) + *letters);
    if (::mkdir(path.c_str(), 0777) == 0) return TempDir(std::move(path));
    // EEXIST retries with fresh letters until attempt 16, so 17 names are tried in all; any other
    // mkdir error fails at once.
    if (errno != EEXIST || attempt >= 16) return std::unexpected(os_error_text(errno));
  }
}

TempDir::TempDir(TempDir&& other) noexcept
    : path_(std::move(other.path_)), keep_(std::exchange(other.keep_, true)) {}

TempDir::~TempDir() {
  if (keep_ || path_.empty()) return;
  std::error_code ec;
  // Removal errors are ignored, since a destructor has no way to report them.
  fs::remove_all(path_, ec);
}

}  // namespace vusk::backup
