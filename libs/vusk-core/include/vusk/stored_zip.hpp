#pragma once
// Stored ZIP archives, as backups and page exports write them: no compression, every entry dated
// 1980-01-01 00:00:00, made on Unix with mode 0644 (no reader takes an entry for a link), UTF-8 names
// flagged, and the ZIP64 extra field on every entry so a file above 4 GiB never gets a cut size.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vusk {

class StoredZipWriter {
 public:
  // Starts a new archive in the (existing, empty) file at `path`; the error is the writer's message.
  static std::expected<StoredZipWriter, std::string> create(const std::filesystem::path& path);
  StoredZipWriter(StoredZipWriter&&) noexcept;
  StoredZipWriter& operator=(StoredZipWriter&&) noexcept;
  ~StoredZipWriter();  // an archive not finished is closed as it stands; its file is the caller's to drop

  std::expected<void, std::string> begin_entry(const std::string& name);
  std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
  // Copies the descriptor's bytes into the entry until its end or `limit` bytes; the count copied.
  std::expected<std::uint64_t, std::string> copy_from(int fd, std::uint64_t limit);
  std::expected<void, std::string> end_entry();
  // Writes the central directory and closes the archive.
  std::expected<void, std::string> finish();

 private:
  StoredZipWriter() = default;
  void* zip_ = nullptr;
  std::vector<char> buffer_;
};

}  // namespace vusk
