#pragma once
// A ZIP reader over bytes in memory (minizip with memory callbacks). Entries are walked in archive order;
// the current entry's content is inflated here, so that a reader can stop at any byte count and the CRC-32 of
// the central directory is checked when the content ends.
#include <unzip.h>
#include <zlib.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace vusk::spell {

struct ZipEntry {
  std::string name;  // as stored
  bool utf8_name = false;
  bool encrypted = false;
  bool is_symlink = false;  // a Unix link entry
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
};

class MemoryZip {
 public:
  static std::expected<std::unique_ptr<MemoryZip>, std::string> open(std::span<const std::uint8_t> bytes);
  ~MemoryZip();

  std::uint64_t entry_count() const { return count_; }
  // Moves to the entry of that index (0 first, in order) and describes it.
  std::expected<ZipEntry, std::string> entry(std::uint64_t index);

  // Reads the current entry's content; 0 at its end, after the checksum has been verified.
  std::expected<void, std::string> open_content();
  std::expected<std::size_t, std::string> read_content(char* out, std::size_t size);
  void close_content();

 private:
  MemoryZip() = default;
  struct Source {
    std::span<const std::uint8_t> bytes;
    std::uint64_t pos = 0;
  };
  Source source_;
  unzFile zip_ = nullptr;
  std::uint64_t count_ = 0;
  std::uint64_t current_ = 0;
  bool positioned_ = false;
  ZipEntry entry_;
  // Content state of the current entry.
  bool open_ = false;
  bool done_ = false;
  z_stream inflate_{};
  bool inflating_ = false;
  std::uint32_t running_crc_ = 0;
  std::string raw_;
  std::size_t raw_pos_ = 0;
};

}  // namespace vusk::spell
