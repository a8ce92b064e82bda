/*
 * Tests the encrypted backup container. Fixed-header encryption is compared with golden bytes, and
 * lengths at chunk boundaries are checked against encrypted_backup_length. Every tampered,
 * truncated or oversized container must fail with its sentence while releasing only verified
 * plaintext. Helpers encrypt from an in-memory ByteSource into a scratch file and decrypt back
 * into another file. That second file is read even on failure, so a test can count the bytes
 * released. Key derivation is slow, so the key for the fixed salt is derived once and handed to
 * decrypt_backup through key_for, while the password paths derive for real.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "backup_test_support.hpp"
#include "vusk/backup/container.hpp"

namespace fs = std::filesystem;
using namespace vusk::backup;
using vusk::TempFile;
using vusk::test::ScratchDir;

namespace {

const std::string kPassword = "senha-de-teste-longa";

// ByteSource over a vector. Each read copies up to out.size() bytes from the current position and
// returns 0 once every byte is consumed, which readers take as end of stream. It never returns an
// error.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, std::string> read(std::span<std::uint8_t> out) override {
    std::size_t n = std::min(out.size(), bytes_.size() - pos_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Parses pairs of hex digits. A trailing odd digit is ignored, and std::stoi throws on a non-hex
// pair.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Derivation takes 600,000 rounds, so tests derive the key of their fixed salt once and reuse it.
EncryptedBackupHeader fixed_header(std::uint64_t length) {
  // The salt is the bytes 0 through 15 and the nonce prefix is fixed, so with the cached key every
  // container made from this header repeats byte for byte.
  EncryptedBackupHeader header;
  for (int i = 0; i < 16; ++i) header.salt[i] = static_cast<std::uint8_t>(i);
  header.nonce_prefix = {0xa0, 0xa1, 0xa2, 0xa3};
  header.plain_length = length;
  return header;
}

const BackupKey& fixed_key() {
  // A function-local static, so the derivation runs on the first call only. The length argument of
  // fixed_header does not touch the salt.
  static const BackupKey key = *derive_backup_key(kPassword, fixed_header(0).salt);
  return key;
}

// The cached key for the fixed salt; any other salt is derived for real.
std::expected<BackupKey, std::string> key_for(const EncryptedBackupHeader& header) {
  // Has the shape of decrypt_backup's key callback: it gets the parsed header and returns a key,
  // so containers made with fixed_header decrypt without a fresh derivation.
  if (header.salt == fixed_header(0).salt) return fixed_key();
  return derive_backup_key(kPassword, header.salt);
}

std::vector<std::uint8_t> encrypt_fixed(const std::vector<std::uint8_t>& plain, const fs::path& dir) {
  MemorySource source(plain);
  auto out = create_scratch_file(dir);
  EXPECT_TRUE(out.has_value());
  // The header declares plain.size() as the plain length, so the container size follows from the
  // input alone.
  auto r = encrypt_backup(source, fixed_header(plain.size()), fixed_key(), *out);
  EXPECT_TRUE(r.has_value()) << r.error();
  return vusk::test::read_file(out->path());
}

std::vector<std::uint8_t> encrypt_with_password(const std::vector<std::uint8_t>& plain, const fs::path& dir) {
  fs::path archive = dir / "archive.zip";
  vusk::test::write_file(archive, plain);
  // write_encrypted_backup derives its own key from kPassword and picks the salt and prefix
  // itself, so two calls with the same input give different bytes.
  auto container = write_encrypted_backup(archive, plain.size(), kPassword, dir);
  EXPECT_TRUE(container.has_value()) << container.error();
  return vusk::test::read_file(container->path());
}

struct Decrypted {
  std::expected<void, std::string> status;
  std::vector<std::uint8_t> plain;
};

template <class Decrypt>
Decrypted decrypt_into_file(std::vector<std::uint8_t> container, const fs::path& dir, Decrypt decrypt) {
  MemorySource source(std::move(container));
  auto out = create_scratch_file(dir);
  EXPECT_TRUE(out.has_value());
  // The output file is read even when decryption fails, so tests can see how much plaintext was
  // written before the error.
  Decrypted d{decrypt(source, *out), {}};
  d.plain = vusk::test::read_file(out->path());
  return d;
}

Decrypted decrypt_cached(std::vector<std::uint8_t> container, const fs::path& dir) {
  // key_for is passed instead of a password, so this path skips derivation for the fixed salt.
  return decrypt_into_file(std::move(container), dir,
                           [](ByteSource& in, TempFile& out) { return decrypt_backup(in, key_for, out); });
}

Decrypted decrypt_with_password(std::vector<std::uint8_t> container, const fs::path& dir,
                                const std::string& password = kPassword) {
  return decrypt_into_file(std::move(container), dir, [&](ByteSource& in, TempFile& out) {
    return read_encrypted_backup(in, password, out);
  });
}

}  // namespace

// Golden bytes made once with the openssl command line (kdf PBKDF2, mac GMAC, enc aes-256-ctr), so the format
// stays readable by any build.
TEST(BackupContainer, matches_independently_computed_containers) {
  ScratchDir dir;
  // The cached key must equal the independently computed key, else the golden containers below
  // cannot match.
  EXPECT_EQ(std::vector<std::uint8_t>(fixed_key().begin(), fixed_key().end()),
            from_hex("b6854e47ce372937902afdaa4e8bb4a5b651e45316d6d6860b0e39a8db75f594"));
  struct Case {
    std::string plain;
    std::string expected_hex;
  } cases[] = {
      {"",
       "425241534b424b31000102030405060708090a0b0c0d0e0fa0a1a2a30000000000000000"
       "226ec8434c58c70adef9bc7c9818532c"},
      {"Brask backup KAT",
       "425241534b424b31000102030405060708090a0b0c0d0e0fa0a1a2a30000000000000010"
       "9d4639735e074e97291e3e7d2839e22c9ac4bb0c87b7ab794ac856b987fb3848"},
  };
  // Each expected container is 36 header bytes, then the ciphertext, then one 16-byte tag: 52
  // bytes for the empty input and 68 for the 16-byte one.
  for (const auto& c : cases) {
    auto container = encrypt_fixed(std::vector<std::uint8_t>(c.plain.begin(), c.plain.end()), dir.path());
    EXPECT_EQ(container, from_hex(c.expected_hex)) << c.plain;
    auto d = decrypt_cached(container, dir.path());
    ASSERT_TRUE(d.status.has_value()) << d.status.error();
    EXPECT_EQ(std::string(d.plain.begin(), d.plain.end()), c.plain);
  }
}

TEST(BackupContainer, chunk_boundaries_give_the_documented_lengths_and_round_trip) {
  ScratchDir dir;
  for (std::size_t length : {std::size_t{0}, kContainerChunkSize, kContainerChunkSize + 1}) {
    auto plain = pseudo_random_bytes(length, 7);
    auto container = encrypt_fixed(plain, dir.path());
    // A chunk holds up to kContainerChunkSize bytes and even empty input gets one chunk. So
    // lengths 0 and exactly one chunk give 1 chunk, and one byte more gives 2.
    std::size_t chunks = length <= kContainerChunkSize ? 1 : 2;
    // Each chunk adds a 16-byte tag after the 36-byte header. For kContainerChunkSize + 1 that is
    // 36 + chunk + 1 + 32.
    EXPECT_EQ(container.size(), 36 + length + 16 * chunks) << length;
    EXPECT_EQ(encrypted_backup_length(length), container.size());
    auto d = decrypt_cached(container, dir.path());
    ASSERT_TRUE(d.status.has_value()) << d.status.error();
    EXPECT_EQ(d.plain, plain);
  }
}

TEST(BackupContainer, fresh_salt_and_prefix_make_every_container_different) {
  ScratchDir dir;
  auto plain = pseudo_random_bytes(kContainerChunkSize + 1, 3);
  auto a = encrypt_with_password(plain, dir.path());
  auto b = encrypt_with_password(plain, dir.path());
  EXPECT_NE(a, b);
  EXPECT_EQ(decrypt_with_password(a, dir.path()).plain, plain);
  EXPECT_EQ(decrypt_with_password(b, dir.path()).plain, plain);
}

TEST(BackupContainer, any_change_to_a_container_is_refused_and_nothing_unverified_is_released) {
  ScratchDir dir;
  // One chunk on the wire is its ciphertext plus its tag. Two full chunks of plaintext give
  // exactly two such chunks and no third.
  const std::size_t chunk = kContainerChunkSize + kContainerTagSize;
  auto plain = pseudo_random_bytes(2 * kContainerChunkSize, 11);
  const auto good = encrypt_fixed(plain, dir.path());
  ASSERT_EQ(good.size(), 36 + 2 * chunk);

  // Flips the lowest bit of one byte. Offsets follow the header layout: magic 0-7, salt 8-23,
  // nonce prefix 24-27, plain length 28-35, then chunks from 36.
  auto flip = [&](std::size_t at) {
    auto c = good;
    c[at] ^= 0x01;
    return c;
  };
  auto swapped = good;
  // Exchanges the two whole chunks, tags included. Each chunk still carries the tag made for its
  // own content, but sits at the other's position.
  std::swap_ranges(swapped.begin() + 36, swapped.begin() + 36 + chunk, swapped.begin() + 36 + chunk);
  auto appended = good;
  appended.push_back(0);
  auto truncated = good;
  truncated.pop_back();
  auto oversized = good;
  oversized[28 + 3] = 0x01;  // L = 2^32 + 2 MiB
  const std::string tampered = "Senha incorreta ou backup alterado.";
  const std::string short_stream = "Os dados do backup terminaram antes do esperado.";

  // released is how many plaintext bytes the output may hold after the failure: only chunks whose
  // tag verified before the error.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> container;
    std::string sentence;
    std::size_t released;
  } cases[] = {
      {"magic", flip(0), "Formato de backup criptografado desconhecido.", 0},
      {"salt", flip(8), tampered, 0},
      {"nonce prefix", flip(25), tampered, 0},
      {"plain length", flip(35), tampered, 0},
      {"first ciphertext byte", flip(36), tampered, 0},
      {"last tag byte", flip(good.size() - 1), tampered, kContainerChunkSize},
      {"swapped chunks", swapped, tampered, 0},
      {"appended byte", appended, "Dados excedentes no backup.", 2 * kContainerChunkSize},
      {"truncated last chunk", truncated, short_stream, kContainerChunkSize},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), short_stream, 0},
      {"length over 4 GiB", oversized, "Backup acima do limite de restauração.", 0},
  };
  // A damaged final tag still lets the first chunk out, because that chunk verified first. An
  // appended byte is found only after both chunks. A header that is too short or declares an
  // oversize length fails before any chunk.
  for (auto& c : cases) {
    auto d = decrypt_cached(std::move(c.container), dir.path());
    ASSERT_FALSE(d.status.has_value()) << c.what;
    EXPECT_EQ(d.status.error(), c.sentence) << c.what;
    EXPECT_EQ(d.plain.size(), c.released) << c.what;
  }

  // A wrong password gives the same sentence as tampering and releases nothing.
  auto wrong = decrypt_with_password(good, dir.path(), "outra-senha-comprida");
  ASSERT_FALSE(wrong.status.has_value());
  EXPECT_EQ(wrong.status.error(), tampered);
  EXPECT_TRUE(wrong.plain.empty());
}

TEST(BackupContainer, passwords_are_counted_in_characters_not_bytes) {
  std::array<std::uint8_t, 16> salt{};
  // Each accented letter is two bytes in UTF-8, so the 11-letter password below is 22 bytes and is
  // still refused: the minimum of 12 counts characters. The salt plays no part in this check.
  EXPECT_TRUE(derive_backup_key("ãéíõúçâêôàüñ", salt).has_value());  // 12 characters, 24 bytes
  auto short_one = derive_backup_key("ãéíõúçâêôàü", salt);
  ASSERT_FALSE(short_one.has_value());
  EXPECT_EQ(short_one.error(), "Use uma senha de backup com pelo menos 12 caracteres.");
}

TEST(BackupContainer, a_refused_encryption_leaves_no_file_behind) {
  ScratchDir dir;
  fs::path out_dir = dir.path() / "out";
  fs::create_directory(out_dir);
  vusk::test::write_file(dir.path() / "a.zip", std::vector<std::uint8_t>(10, 1));
  // The password is shorter than 12 characters, so the refusal comes from the length rule. out_dir
  // must stay empty, meaning no partial container file is left there.
  auto r = write_encrypted_backup(dir.path() / "a.zip", 10, "curta", out_dir);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Use uma senha de backup com pelo menos 12 caracteres.");
  EXPECT_TRUE(fs::is_empty(out_dir));
}
