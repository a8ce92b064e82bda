/*
 * Encrypts and decrypts backup archives in a chunked AES-256-GCM container: a header, then each
 * chunk's ciphertext followed by its tag. The header holds the magic, salt, nonce prefix and
 * plaintext length. The key comes from the password by PBKDF2-HMAC-SHA256 over the header's salt.
 * The whole header is the additional authenticated data of every chunk, so an altered header fails
 * the first tag. Each chunk's nonce ends in its own index, so reordered or removed chunks fail a
 * tag or end the stream early. write_encrypted_backup draws salt and prefix and encrypts a file;
 * decrypt_backup checks the magic and length, obtains the key, verifies every chunk and refuses
 * trailing bytes.
 */
#include "vusk/backup/container.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace vusk::backup {

namespace {

constexpr char kMagic[8] = {'B', 'R', 'A', 'S', 'K', 'B', 'K', '1'};
constexpr const char* kNoCipher = "Falha ao preparar a criptografia.";
constexpr const char* kTampered = "Senha incorreta ou backup alterado.";
// Returned by read_exact whenever the source ends before the requested bytes have arrived.
constexpr const char* kShortStream = "Os dados do backup terminaram antes do esperado.";

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes the derived key when the operation ends, whichever way.
struct KeyGuard {
  BackupKey key{};
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

// Counts every byte that is not a 10xxxxxx continuation byte, so "ação" (5 bytes) counts as 4.
std::size_t utf8_scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void put_be64(std::uint8_t* out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) out[i] = static_cast<std::uint8_t>(v & 0xFF);
}

std::uint64_t get_be64(const std::uint8_t* in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return v;
}

// 12 bytes: the 4-byte prefix, then the chunk index as big-endian 64-bit; index 1 ends in 00 00 00
// 00 00 00 00 01.
std::array<std::uint8_t, 12> chunk_nonce(const EncryptedBackupHeader& header, std::uint64_t index) {
  std::array<std::uint8_t, 12> nonce{};
  std::copy(header.nonce_prefix.begin(), header.nonce_prefix.end(), nonce.begin());
  put_be64(nonce.data() + 4, index);
  return nonce;
}

// Never below one, so an empty archive still gets one authenticated zero-length chunk; a length of
// one chunk size plus 1 gives 2 chunks.
std::uint64_t chunk_count(std::uint64_t plain_length) {
  return std::max<std::uint64_t>(1, (plain_length + kContainerChunkSize - 1) / kContainerChunkSize);
}

// index must be below chunk_count. Every chunk is full except the last, e.g. the second of the 2
// above has length 1; length 0 gives 0.
std::size_t chunk_length(std::uint64_t plain_length, std::uint64_t index) {
  std::uint64_t start = index * kContainerChunkSize;
  return static_cast<std::size_t>(std::min<std::uint64_t>(kContainerChunkSize, plain_length - start));
}

// Fills `out` completely; an early end of the stream is an error.
std::expected<void, std::string> read_exact(ByteSource& in, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // A source may return fewer bytes than asked, so the loop keeps reading until the span is
    // full.
    auto n = in.read(out);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(kShortStream);
    out = out.subspan(*n);
  }
  return {};
}

// A GCM context with the key set once; each chunk then only sets its nonce.
std::expected<CipherCtx, std::string> make_gcm(const BackupKey& key, bool encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(kNoCipher);
  // The IV length is set between choosing the cipher and setting the key; each chunk then supplies
  // only its 12-byte nonce.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
    return std::unexpected(kNoCipher);
  return ctx;
}

}  // namespace

// Layout: magic at 0-7, salt at 8-23, nonce prefix at 24-27, plaintext length as big-endian 64-bit
// at 28-35.
std::array<std::uint8_t, kContainerHeaderSize> EncryptedBackupHeader::bytes() const {
  std::array<std::uint8_t, kContainerHeaderSize> out{};
  std::memcpy(out.data(), kMagic, 8);
  std::copy(salt.begin(), salt.end(), out.begin() + 8);
  std::copy(nonce_prefix.begin(), nonce_prefix.end(), out.begin() + 24);
  put_be64(out.data() + 28, plain_length);
  return out;
}

// One tag per chunk on top of header and plaintext, so an empty archive still adds one tag.
std::uint64_t encrypted_backup_length(std::uint64_t plain_length) {
  return kContainerHeaderSize + plain_length + kContainerTagSize * chunk_count(plain_length);
}

std::expected<BackupKey, std::string> derive_backup_key(std::string_view password,
                                                        std::span<const std::uint8_t, 16> salt) {
  // The minimum counts Unicode scalars, not bytes, so accented letters count once.
  if (utf8_scalar_count(password) < kMinBackupPasswordChars)
    return std::unexpected("Use uma senha de backup com pelo menos 12 caracteres.");
  BackupKey key{};
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), kBackupKeyIterations, EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1)
    return std::unexpected(kNoCipher);
  return key;
}

// Retries on EINTR; 0 means end of file, which read_exact treats as a short stream.
std::expected<std::size_t, std::string> FdSource::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
}

std::expected<void, std::string> encrypt_backup(ByteSource& archive, const EncryptedBackupHeader& header,
                                                const BackupKey& key, TempFile& out) {
  const auto aad = header.bytes();
  auto ctx = make_gcm(key, true);
  if (!ctx) return std::unexpected(ctx.error());

  if (auto w = out.write_all(aad); !w) return std::unexpected(os_error_text(w.error()));
  // Each chunk is encrypted in place, and its tag is written right after the ciphertext, so one
  // write covers both.
  std::vector<std::uint8_t> buffer(kContainerChunkSize + kContainerTagSize);
  const std::uint64_t n = chunk_count(header.plain_length);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t len = chunk_length(header.plain_length, i);
    // A source shorter than header.plain_length fails here with kShortStream; bytes beyond it are
    // never read.
    if (auto r = read_exact(archive, {buffer.data(), len}); !r) return r;
    const auto nonce = chunk_nonce(header, i);
    int outl = 0;
    // The header bytes go in as AAD before the data on every chunk. GCM's final step writes no
    // ciphertext, only finishing the tag read next.
    if (EVP_EncryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx->get(), nullptr, &outl, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx->get(), buffer.data(), &outl, buffer.data(), static_cast<int>(len)) != 1 ||
        EVP_EncryptFinal_ex(ctx->get(), buffer.data() + len, &outl) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kContainerTagSize, buffer.data() + len) != 1)
      return std::unexpected("Falha ao criptografar o backup.");
    if (auto w = out.write_all({buffer.data(), len + kContainerTagSize}); !w)
      return std::unexpected(os_error_text(w.error()));
  }
  return {};
}

std::expected<TempFile, std::string> write_encrypted_backup(const std::filesystem::path& archive,
                                                            std::uint64_t plain_length,
                                                            std::string_view password,
                                                            const std::filesystem::path& temp_dir) {
  auto out = create_scratch_file(temp_dir);
  if (!out) return std::unexpected(out.error());
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error_text(errno));
  struct FdClose {
    int fd;
    ~FdClose() { ::close(fd); }
  } archive_fd{fd};

  // 20 random bytes: the first 16 are the salt, the last 4 the nonce prefix, fresh for every
  // backup.
  std::uint8_t random[20];
  if (!fill_random(random)) return std::unexpected("Aleatoriedade indisponível.");
  EncryptedBackupHeader header;
  std::copy(random, random + 16, header.salt.begin());
  std::copy(random + 16, random + 20, header.nonce_prefix.begin());
  header.plain_length = plain_length;

  KeyGuard guard;
  auto key = derive_backup_key(password, header.salt);
  if (!key) return std::unexpected(key.error());
  // The key is copied into the guard and the returned copy wiped, so only the guard's copy remains
  // until it is destroyed.
  guard.key = *key;
  OPENSSL_cleanse(key->data(), key->size());
  FdSource source(fd);
  if (auto r = encrypt_backup(source, header, guard.key, *out); !r) return std::unexpected(r.error());
  // Rewound so the caller reads the encrypted file from its start.
  if (::lseek(out->fd(), 0, SEEK_SET) < 0) return std::unexpected(os_error_text(errno));
  return std::move(*out);
}

std::expected<void, std::string> read_encrypted_backup(ByteSource& in, std::string_view password, TempFile& out) {
  // The key is derived from the salt stored in the header; a wrong password only shows up as
  // kTampered on the first chunk.
  return decrypt_backup(
      in, [password](const EncryptedBackupHeader& header) { return derive_backup_key(password, header.salt); },
      out);
}

std::expected<void, std::string> decrypt_backup(ByteSource& in, const BackupKeySource& key_for, TempFile& out) {
  std::array<std::uint8_t, kContainerHeaderSize> aad{};
  if (auto r = read_exact(in, aad); !r) return r;
  if (std::memcmp(aad.data(), kMagic, 8) != 0) return std::unexpected("Formato de backup criptografado desconhecido.");
  EncryptedBackupHeader header;
  std::copy(aad.begin() + 8, aad.begin() + 24, header.salt.begin());
  std::copy(aad.begin() + 24, aad.begin() + 28, header.nonce_prefix.begin());
  header.plain_length = get_be64(aad.data() + 28);
  // An oversized length is refused before the key is obtained.
  if (header.plain_length > kContainerMaxPlainLength) return std::unexpected("Backup acima do limite de restauração.");

  KeyGuard guard;
  auto key = key_for(header);
  if (!key) return std::unexpected(key.error());
  guard.key = *key;
  OPENSSL_cleanse(key->data(), key->size());
  auto ctx = make_gcm(guard.key, false);
  if (!ctx) return std::unexpected(ctx.error());

  std::vector<std::uint8_t> buffer(kContainerChunkSize + kContainerTagSize);
  const std::uint64_t n = chunk_count(header.plain_length);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::size_t len = chunk_length(header.plain_length, i);
    // The chunk count comes from the authenticated header, so a truncated stream ends early and
    // fails here.
    if (auto r = read_exact(in, {buffer.data(), len + kContainerTagSize}); !r) return r;
    const auto nonce = chunk_nonce(header, i);
    int outl = 0;
    // The plaintext is written only once its tag has been verified.
    if (EVP_DecryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx->get(), nullptr, &outl, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx->get(), buffer.data(), &outl, buffer.data(), static_cast<int>(len)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kContainerTagSize, buffer.data() + len) != 1 ||
        EVP_DecryptFinal_ex(ctx->get(), buffer.data() + len, &outl) != 1)
      return std::unexpected(kTampered);
    // Earlier verified chunks remain in out if a later one fails; discarding out is the caller's
    // job.
    if (auto w = out.write_all({buffer.data(), len}); !w) return std::unexpected(os_error_text(w.error()));
  }
  // The stream must end exactly after the last chunk; a single extra byte is refused.
  std::uint8_t extra = 0;
  auto more = in.read({&extra, 1});
  if (!more) return std::unexpected(more.error());
  if (*more != 0) return std::unexpected("Dados excedentes no backup.");
  return {};
}

}  // namespace vusk::backup
