#pragma once
// The encrypted backup container: "BRASKBK1", a 16-byte salt, a 4-byte nonce prefix and the plain length L
// (big-endian), then AES-256-GCM chunks of 1 MiB, each sealed with its index and the 36 header bytes.
// The key is PBKDF2-HMAC-SHA256 of the password over the salt, 600,000 iterations.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vusk/backup/temp_file.hpp"

namespace vusk::backup {

inline constexpr std::size_t kContainerHeaderSize = 36;
inline constexpr std::size_t kContainerChunkSize = 1 << 20;
inline constexpr std::size_t kContainerTagSize = 16;
inline constexpr std::uint64_t kContainerMaxPlainLength = 4294967296ULL;
inline constexpr std::uint32_t kBackupKeyIterations = 600000;
inline constexpr std::size_t kMinBackupPasswordChars = 12;

struct EncryptedBackupHeader {
  std::array<std::uint8_t, 16> salt{};
  std::array<std::uint8_t, 4> nonce_prefix{};
  std::uint64_t plain_length = 0;

  std::array<std::uint8_t, kContainerHeaderSize> bytes() const;
};

// 36 + L + 16 n, with n = max(1, ceil(L / 1 MiB)).
std::uint64_t encrypted_backup_length(std::uint64_t plain_length);

using BackupKey = std::array<std::uint8_t, 32>;
std::expected<BackupKey, std::string> derive_backup_key(std::string_view password,
                                                        std::span<const std::uint8_t, 16> salt);

// A stream of bytes to decrypt (a file, an HTTP body). read() gives 0 only at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) = 0;
};

class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override;

 private:
  int fd_;
};

// Encrypts exactly `header.plain_length` bytes of the archive into `out` under the given header and key.
std::expected<void, std::string> encrypt_backup(ByteSource& archive, const EncryptedBackupHeader& header,
                                                const BackupKey& key, TempFile& out);

// Reads one container, asking `key_for` for the key of its header, and writes the archive into `out`.
using BackupKeySource = std::function<std::expected<BackupKey, std::string>(const EncryptedBackupHeader&)>;
std::expected<void, std::string> decrypt_backup(ByteSource& in, const BackupKeySource& key_for, TempFile& out);

// A new container of the archive file (L bytes) with a fresh salt and prefix, in a temporary file of
// `temp_dir` named ".tmp" + 6 letters and digits. Deleted again on failure.
std::expected<TempFile, std::string> write_encrypted_backup(const std::filesystem::path& archive,
                                                            std::uint64_t plain_length,
                                                            std::string_view password,
                                                            const std::filesystem::path& temp_dir =
                                                                system_temp_dir());

// Reads one container from `in` and writes the archive into `out`; nothing after the last chunk.
std::expected<void, std::string> read_encrypted_backup(ByteSource& in, std::string_view password, TempFile& out);

}  // namespace vusk::backup
