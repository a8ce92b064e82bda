#pragma once
// Scratch files and names of the backup jobs: temporary files that vanish unless kept, random names,
// and the operating-system error texts that backup sentences carry.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace vusk::backup {

// "<message> (os error N)" for an errno value.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

// Fills the span from the operating system's random source; false when it cannot.
bool fill_random(std::span<std::uint8_t> out);
// n random ASCII letters and digits; none when the random source fails.
std::expected<std::string, std::string> random_alnum(std::size_t n);

// prefix + "-" + Unix seconds + "-" + 16 lower-case hex digits of 8 random bytes.
std::expected<std::string, std::string> unique_name(std::string_view prefix);

// A file created exclusively as dir/prefix + 6 random letters and digits, open for reading and writing.
// Dropping it closes and deletes it unless keep() was called.
class TempFile {
 public:
  static std::expected<TempFile, std::string> create(const std::filesystem::path& dir,
                                                     std::string_view prefix = ".tmp");
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Writes all bytes at the current offset; retries short and interrupted writes.
  std::expected<void, std::string> write_all(std::span<const std::uint8_t> bytes);
  std::expected<void, std::string> sync();
  std::expected<std::uint64_t, std::string> size() const;
  // Closes the descriptor; the file stays until the holder is dropped (or forever after keep()).
  void close();
  // Leaves the file on disk when the holder is dropped.
  void keep() { keep_ = true; }

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void discard();
  std::filesystem::path path_;
  int fd_ = -1;
  bool keep_ = false;
};

// A folder created fresh as parent/prefix + 6 random letters and digits; removed with its contents when
// dropped, unless kept.
class TempDir {
 public:
  static std::expected<TempDir, std::string> create(const std::filesystem::path& parent,
                                                    std::string_view prefix);
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&&) = delete;
  TempDir(const TempDir&) = delete;
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool keep_ = false;
};

// The operating system's temporary folder ($TMPDIR or /tmp).
std::filesystem::path system_temp_dir();

}  // namespace vusk::backup
