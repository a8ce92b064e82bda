/*
 * Writes ZIP archives whose entries are stored uncompressed, through minizip. A writer comes from
 * create; then, for each entry, begin_entry, any number of write and copy_from calls, and
 * end_entry. finish closes the archive and reports the result, while the destructor closes it
 * without reporting anything. The writer owns the zipFile handle and a 1 MiB copy buffer, and a
 * move hands both over.
 */
#include "vusk/stored_zip.hpp"

#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "vusk/storage/workspace_error.hpp"

namespace vusk {
namespace {

constexpr unsigned long kDosTime1980 = 0x00210000;  // 1980-01-01 00:00:00
constexpr std::size_t kCopyBuffer = 1 << 20;
constexpr unsigned long kMadeByUnix = (3 << 8) | 45;
constexpr unsigned long kRegularFileMode = 0100644;

std::string os_message(int err) { return io_error_from_errno(err).description; }

std::string zip_error_text(int code) {
  // errno is cleared before each library call, so a nonzero value here comes from that call;
  // otherwise only the numeric code is shown.
  if (code == ZIP_ERRNO && errno != 0) return os_message(errno);
  return "erro ao gravar o arquivo ZIP (código " + std::to_string(code) + ")";
}

bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

std::expected<StoredZipWriter, std::string> StoredZipWriter::create(const std::filesystem::path& path) {
  StoredZipWriter writer;
  errno = 0;
  writer.zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!writer.zip_) return std::unexpected(zip_error_text(ZIP_ERRNO));
  writer.buffer_.resize(kCopyBuffer);
  return writer;
}

StoredZipWriter::StoredZipWriter(StoredZipWriter&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)), buffer_(std::move(other.buffer_)) {}

StoredZipWriter& StoredZipWriter::operator=(StoredZipWriter&& other) noexcept {
  if (this != &other) {
    // Any archive this writer still holds is closed first, and the result of that close is
    // dropped.
    if (zip_) zipClose(zip_, nullptr);
    zip_ = std::exchange(other.zip_, nullptr);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

StoredZipWriter::~StoredZipWriter() {
  if (zip_) zipClose(zip_, nullptr);
}

std::expected<void, std::string> StoredZipWriter::begin_entry(const std::string& name) {
  zip_fileinfo zi{};
  // Every entry gets the same fixed date rather than a file's own time.
  zi.dosDate = kDosTime1980;
  // The file mode sits in the upper 16 bits of the external attributes.
  zi.external_fa = kRegularFileMode << 16;
  const unsigned long flags = is_ascii(name) ? 0 : (1u << 11);  // names are UTF-8
  errno = 0;
  // Method 0 keeps the bytes as they are, and ZIP64 is requested for every entry.
  if (int rc = zipOpenNewFileInZip4_64(zip_, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0 /* stored */,
                                       0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                       flags, 1 /* ZIP64 */);
      rc != ZIP_OK)
    return std::unexpected(zip_error_text(rc));
  return {};
}

std::expected<void, std::string> StoredZipWriter::write(std::span<const std::uint8_t> bytes) {
  // The writer takes at most 4 GiB - 1 per call.
  constexpr std::size_t kChunk = 1u << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    // Example: 2.5 GiB go out as three calls of 1 GiB, 1 GiB and 0.5 GiB.
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    errno = 0;
    if (int rc = zipWriteInFileInZip(zip_, bytes.data() + at, static_cast<unsigned>(n)); rc != ZIP_OK)
      return std::unexpected(zip_error_text(rc));
  }
  return {};
}

std::expected<std::uint64_t, std::string> StoredZipWriter::copy_from(int fd, std::uint64_t limit) {
  std::uint64_t copied = 0;
  // Copies until limit bytes or end of file, so the count returned can be below limit and the
  // caller has to compare.
  while (copied < limit) {
    // Each read asks for no more than the buffer size and no more than what remains of the limit.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), limit - copied));
    ssize_t n = ::read(fd, buffer_.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_message(errno));
    if (n == 0) break;
    errno = 0;
    if (int rc = zipWriteInFileInZip(zip_, buffer_.data(), static_cast<unsigned>(n)); rc != ZIP_OK)
      return std::unexpected(zip_error_text(rc));
    copied += static_cast<std::uint64_t>(n);
  }
  return copied;
}

std::expected<void, std::string> StoredZipWriter::end_entry() {
  errno = 0;
  if (int rc = zipCloseFileInZip(zip_); rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
  return {};
}

std::expected<void, std::string> StoredZipWriter::finish() {
  errno = 0;
  // The handle is cleared before the result is known, so the destructor never retries a failed
  // close.
  int rc = zipClose(std::exchange(zip_, nullptr), nullptr);
  if (rc != ZIP_OK) return std::unexpected(zip_error_text(rc));
  return {};
}

}  // namespace vusk
