/*
 * Gives minizip a read-only view of a ZIP archive held in a byte span and reads its entries'
 * contents in chunks. `open` hands minizip a set of callbacks whose stream is the object's own
 * `source_`, so every read and seek moves `source_.pos` over the span. `entry` positions minizip
 * on an entry by index and stores its description in `entry_`. `open_content` and `read_content`
 * then use that description to read the entry's bytes raw and, for deflate, inflate them here with
 * zlib. They also keep a CRC-32 that is compared with the stored one when the content ends.
 * Opening an entry's content requires a successful `entry` call first.
 */
#include "memory_zip.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vusk::spell {
namespace {

// Cap on the bytes handed back by one `read_content` call and the size of the buffer that holds
// compressed input.
constexpr std::size_t kRawChunk = 32768;
// Host value in the upper byte of an entry's "version made by" field for which the upper half of
// the external attributes holds a Unix mode.
constexpr unsigned kUnixHost = 3;

// Must match `MemoryZip::Source` in layout, because the callbacks read `source_` through this
// type.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::uint64_t pos = 0;
};

// Hands back the opaque pointer, so minizip passes `&source_` as the stream to every other
// callback.
voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) { return opaque; }
// Copies at most what is left after `pos`, e.g. a request for 100 bytes with 30 left copies 30,
// and later calls return 0.
uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
  auto* s = static_cast<MemorySource*>(stream);
  std::uint64_t left = s->pos < s->bytes.size() ? s->bytes.size() - s->pos : 0;
  auto n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
  if (n) std::memcpy(buf, s->bytes.data() + s->pos, n);
  s->pos += n;
  return n;
}
// Returning 0 for every write keeps the archive read-only.
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) { return static_cast<MemorySource*>(stream)->pos; }
// A target past the end of the span is refused and leaves `pos` unchanged; a target equal to the
// size is allowed.
long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MemorySource*>(stream);
  std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0 : origin == ZLIB_FILEFUNC_SEEK_CUR ? s->pos : s->bytes.size();
  std::uint64_t target = base + offset;
  if (target > s->bytes.size()) return -1;
  s->pos = target;
  return 0;
}
int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// Turns a minizip status into the user-facing message, keeping the numeric code for any status not
// listed.
std::string zip_error(int code) {
  switch (code) {
    case UNZ_BADZIPFILE:
      return "Arquivo ZIP inválido: não foi possível ler a sua estrutura.";
    case UNZ_CRCERROR:
      return "Arquivo ZIP inválido: soma de verificação incorreta.";
    case UNZ_END_OF_LIST_OF_FILE:
      return "Arquivo ZIP inválido: entrada não encontrada.";
    default:
      return "Arquivo ZIP inválido: erro de leitura (" + std::to_string(code) + ").";
  }
}

// Nothing but an end-of-central-directory record (and its comment) that counts no entry.
bool is_empty_archive(std::span<const std::uint8_t> b) {
  // The end-of-central-directory record is 22 bytes, beginning with "PK\5\6". Bytes 4–19 hold the
  // disk numbers, entry counts, directory size and offset, and all of these must be zero here.
  // Bytes 20–21 hold the comment length, little-endian. A 22-byte record with comment length 0
  // therefore counts as empty, while one with a trailing byte left over does not.
  if (b.size() < 22 || b[0] != 'P' || b[1] != 'K' || b[2] != 5 || b[3] != 6) return false;
  for (std::size_t i = 4; i < 20; ++i)
    if (b[i] != 0) return false;
  std::size_t comment = b[20] | (b[21] << 8);
  return b.size() == 22 + comment;
}

}  // namespace

std::expected<std::unique_ptr<MemoryZip>, std::string> MemoryZip::open(std::span<const std::uint8_t> bytes) {
  // The object lives on the heap, so the `&source_` address given to minizip stays fixed for as
  // long as the archive is open.
  std::unique_ptr<MemoryZip> zip(new MemoryZip());
  zip->source_.bytes = bytes;
  static_assert(sizeof(Source) == sizeof(MemorySource));
  zlib_filefunc64_def funcs{mem_open, mem_read, mem_write, mem_tell, mem_seek, mem_close, mem_error,
                            &zip->source_};
  zip->zip_ = unzOpen2_64("memory", &funcs);
  if (zip->zip_ == nullptr) {
    // `zip_` stays null and `count_` 0 here, so `entry` reports every index as missing and the
    // destructor skips minizip.
    if (is_empty_archive(bytes)) return zip;  // minizip refuses an archive without entries
    return std::unexpected(zip_error(UNZ_BADZIPFILE));
  }
  unz_global_info64 info{};
  if (int rc = unzGetGlobalInfo64(zip->zip_, &info); rc != UNZ_OK) return std::unexpected(zip_error(rc));
  zip->count_ = info.number_entry;
  return zip;
}

// Any open content is closed before the archive handle itself.
MemoryZip::~MemoryZip() {
  if (zip_ == nullptr) return;
  close_content();
  unzClose(zip_);
}

// Walks forward from the current entry and restarts at the first only when moving backwards. From
// entry 5, index 7 takes two steps, while index 3 rewinds to 0 and then takes three. Any content
// left open is closed first.
std::expected<ZipEntry, std::string> MemoryZip::entry(std::uint64_t index) {
  close_content();
  if (index >= count_) return std::unexpected(zip_error(UNZ_END_OF_LIST_OF_FILE));
  if (!positioned_ || index < current_) {
    if (int rc = unzGoToFirstFile(zip_); rc != UNZ_OK) return std::unexpected(zip_error(rc));
    positioned_ = true;
    current_ = 0;
  }
  while (current_ < index) {
    if (int rc = unzGoToNextFile(zip_); rc != UNZ_OK) return std::unexpected(zip_error(rc));
    ++current_;
  }
  // The first call only learns the name's length so the buffer can be sized.
  unz_file_info64 info{};
  if (int rc = unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0); rc != UNZ_OK)
    return std::unexpected(zip_error(rc));
  std::string name(info.size_filename, '\0');
  // The extra byte is the string's own terminator slot, so a zero minizip writes after the name
  // stays in bounds.
  if (int rc = unzGetCurrentFileInfo64(zip_, &info, name.data(), static_cast<uLong>(name.size() + 1), nullptr, 0,
                                       nullptr, 0);
      rc != UNZ_OK)
    return std::unexpected(zip_error(rc));
  ZipEntry e;
  e.name = std::move(name);
  // Bit 11 of the general-purpose flag marks a UTF-8 name, and bit 0 marks encryption.
  e.utf8_name = (info.flag & (1u << 11)) != 0;
  e.encrypted = (info.flag & 1u) != 0;
  unsigned host = (info.version >> 8) & 0xFF;
  auto mode = static_cast<mode_t>((info.external_fa >> 16) & 0xFFFF);
  e.is_symlink = host == kUnixHost && S_ISLNK(mode);
  e.method = static_cast<std::uint16_t>(info.compression_method);
  e.crc = static_cast<std::uint32_t>(info.crc);
  e.compressed_size = info.compressed_size;
  e.uncompressed_size = info.uncompressed_size;
  // Kept so that `open_content` can check the method, the encryption and, at the end, the CRC.
  entry_ = e;
  return e;
}

// Only stored entries (method 0) and deflated ones are accepted. Minizip is asked for the raw
// stored bytes in both cases, and deflated data is inflated here as raw deflate (negative window
// bits).
std::expected<void, std::string> MemoryZip::open_content() {
  close_content();
  if (!positioned_) return std::unexpected(zip_error(UNZ_END_OF_LIST_OF_FILE));
  if (entry_.encrypted)
    return std::unexpected(std::string("Arquivo ZIP não suportado: o arquivo pede uma senha."));
  if (entry_.method != 0 && entry_.method != Z_DEFLATED)
    return std::unexpected(std::string("Arquivo ZIP não suportado: método de compressão desconhecido."));
  int method = 0, level = 0;
  if (int rc = unzOpenCurrentFile2(zip_, &method, &level, /*raw=*/1); rc != UNZ_OK)
    return std::unexpected(zip_error(rc));
  open_ = true;
  done_ = false;
  // Zlib's initial CRC value, which each chunk produced by `read_content` is folded into.
  running_crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  raw_.assign(kRawChunk, '\0');
  raw_pos_ = raw_.size();
  if (entry_.method == Z_DEFLATED) {
    inflate_ = z_stream{};
    if (inflateInit2(&inflate_, -MAX_WBITS) != Z_OK) return std::unexpected(std::string("out of memory"));
    inflating_ = true;
    // Empty input makes the first `read_content` call fill `raw_` from the archive.
    inflate_.avail_in = 0;
  }
  return {};
}

// Returns at most `kRawChunk` bytes per call, whatever `size` is. Zero means the end was reached
// and the CRC matched; a mismatch is reported instead of that zero. A stored entry reaches its end
// on the read that returns 0, and deflate reaches it on `Z_STREAM_END`.
std::expected<std::size_t, std::string> MemoryZip::read_content(char* out, std::size_t size) {
  if (!open_) return std::unexpected(zip_error(UNZ_PARAMERROR));
  if (done_ || size == 0) return 0;
  std::size_t produced = 0;
  if (!inflating_) {
    int n = unzReadCurrentFile(zip_, out, static_cast<unsigned>(std::min<std::size_t>(size, kRawChunk)));
    if (n < 0) return std::unexpected(zip_error(n));
    produced = static_cast<std::size_t>(n);
    if (n == 0) done_ = true;
  } else {
    inflate_.next_out = reinterpret_cast<Bytef*>(out);
    inflate_.avail_out = static_cast<uInt>(std::min<std::size_t>(size, kRawChunk));
    // The loop refills `raw_` whenever inflate has used up its input. The compressed data running
    // out before the stream ends is an error. `Z_BUF_ERROR` only means no progress could be made
    // this round, so it loops on to read more.
    while (inflate_.avail_out > 0 && !done_) {
      if (inflate_.avail_in == 0) {
        int n = unzReadCurrentFile(zip_, raw_.data(), static_cast<unsigned>(raw_.size()));
        if (n < 0) return std::unexpected(zip_error(n));
        if (n == 0)
          return std::unexpected(
              std::string("Arquivo ZIP inválido: os dados comprimidos terminam antes do fim."));
        inflate_.next_in = reinterpret_cast<Bytef*>(raw_.data());
        inflate_.avail_in = static_cast<uInt>(n);
      }
      int rc = inflate(&inflate_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) done_ = true;
      else if (rc != Z_OK && rc != Z_BUF_ERROR)
        return std::unexpected(std::string("Arquivo ZIP inválido: dados comprimidos corrompidos."));
    }
    produced = std::min<std::size_t>(size, kRawChunk) - inflate_.avail_out;
  }
  running_crc_ = static_cast<std::uint32_t>(crc32(running_crc_, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(produced)));
  if (done_ && running_crc_ != entry_.crc) return std::unexpected(zip_error(UNZ_CRCERROR));
  return produced;
}

// Safe to call repeatedly, because each part is released only while its flag is set.
void MemoryZip::close_content() {
  if (inflating_) inflateEnd(&inflate_);
  inflating_ = false;
  if (open_) unzCloseCurrentFile(zip_);
  open_ = false;
}

}  // namespace vusk::spell
