#pragma once
// Scratch files and names of the backup jobs: temporary files that vanish unless kept, random names,
// and the operating-system error texts that backup sentences carry.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "vusk/storage/atomic_write.hpp"

namespace vusk::backup {

// "<message> (os error N)" for an errno value.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);
// The same for the storage core's errors, which name no path here.
std::string os_error_text(const IoError& error);

// Fills the span from the operating system's random source; false when it cannot.
bool fill_random(std::span<std::uint8_t> out);
// n random ASCII letters and digits; none when the random source fails.
std::expected<std::string, std::string> random_alnum(std::size_t n);

// prefix + "-" + Unix seconds + "-" + 16 lower-case hex digits of 8 random bytes.
std::expected<std::string, std::string> unique_name(std::string_view prefix);

// A scratch file of the backup jobs in `dir`, readable by the user alone (it holds workspace files in the
// clear); the storage core's temporary file, gone when dropped unless kept.
std::expected<TempFile, std::string> create_scratch_file(const std::filesystem::path& dir);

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
