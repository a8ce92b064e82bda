/*
 * Restores a workspace from a ZIP backup into a new folder under the chosen parent.
 * restore_workspace_package reads the central directory with the local ZipReader, checks that both
 * root files are listed and that no two entries share bytes, then extracts each entry into a
 * hidden staging directory. Extraction refuses encrypted entries, folders, symlinks, bad or
 * repeated names and oversized totals, and checks each entry's size and CRC-32 as it streams. The
 * staging directory is renamed into place without replacing anything, and TempDir is told to keep
 * it only after that rename succeeds.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/backup/archive.hpp"
#include "vusk/backup/restore.hpp"
#include "vusk/backup/temp_file.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_location.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk::backup {

namespace fs = std::filesystem;

namespace {

// A single message covers every name rule in the extraction loop.
constexpr const char* kBadNames = "O pacote contém caminhos inválidos, repetidos ou não autorizados.";
constexpr const char* kIncomplete = "O pacote está incompleto.";
// Used for both the compressed read buffer and the inflate output buffer.
constexpr std::size_t kCopyBuffer = 64 * 1024;

// A ZIP error of our own reader, shown as it is.
std::string zip_error(std::string_view what) { return "arquivo ZIP inválido: " + std::string(what); }

// One record of the central directory, with its ZIP64 sizes and offset applied. The reader is our own:
// this minizip's reader drops the 64-bit sizes and offsets, so backups above 4 GiB would not come back.
struct ZipEntry {
  // Raw name bytes from the directory, before any code-page decoding.
  std::string stored_name;
  // The high byte of made_by is read by is_unix_link; bit 0 of flags marks encryption.
  std::uint16_t made_by = 0, flags = 0, method = 0;
  std::uint32_t crc = 0, external = 0;
  // These start as the 32-bit directory values; apply_zip64 replaces each one that holds
  // 0xFFFFFFFF.
  std::uint64_t compressed = 0, uncompressed = 0, local_offset = 0;
};

// Reads by offset with pread, so it keeps no file position. open fills the directory bounds that
// next and data_offset rely on, and next walks the records in order by advancing next_.
class ZipReader {
 public:
  explicit ZipReader(int fd) : fd_(fd) {}

  // Loops because pread may return fewer bytes than asked. EINTR retries, and a zero read before n
  // bytes is an unexpected end of file.
  std::expected<void, std::string> read_exact(std::uint64_t at, std::uint8_t* out, std::size_t n) const {
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::unexpected(os_error_text(errno));
      if (got == 0) return std::unexpected(zip_error("fim inesperado do arquivo"));
      out += got, at += static_cast<std::uint64_t>(got), n -= static_cast<std::size_t>(got);
    }
    return {};
  }

  // The entry count and where the central directory lies, from the end records.
  std::expected<void, std::string> open() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return std::unexpected(os_error_text(errno));
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ < 22) return std::unexpected(zip_error("fim do diretório central ausente"));
    // The end record is 22 bytes and may be followed by a comment of up to 65535 bytes; the extra
    // 20 cover the ZIP64 locator just before the record. A 1 KiB file is read whole.
    const std::uint64_t tail_size = std::min<std::uint64_t>(size_, 22 + 65535 + 20);
    std::vector<std::uint8_t> tail(tail_size);
    if (auto r = read_exact(size_ - tail_size, tail.data(), tail.size()); !r) return r;
    // Scans backwards from the last place a 22-byte record fits, so the match nearest the end is
    // taken.
    std::size_t eocd = tail.size() - 22;
    for (;; --eocd) {
      if (le(tail.data() + eocd, 4) == 0x06054b50) break;
      if (eocd == 0) return std::unexpected(zip_error("fim do diretório central ausente"));
    }
    count_ = le(tail.data() + eocd + 10, 2);
    cd_size_ = le(tail.data() + eocd + 12, 4);
    cd_offset_ = le(tail.data() + eocd + 16, 4);
    // Any of these three fields at its all-ones maximum means the real values live in the ZIP64
    // end record. Its position is the 8-byte field 8 bytes into the locator, which sits 20 bytes
    // before the end record.
    if (count_ == 0xFFFF || cd_size_ == 0xFFFFFFFF || cd_offset_ == 0xFFFFFFFF) {
      if (eocd < 20 || le(tail.data() + eocd - 20, 4) != 0x07064b50)
        return std::unexpected(zip_error("localizador ZIP64 ausente"));
      std::uint8_t z64[56];
      if (auto r = read_exact(le(tail.data() + eocd - 12, 8), z64, sizeof z64); !r) return r;
      if (le(z64, 4) != 0x06064b50) return std::unexpected(zip_error("fim ZIP64 do diretório central ausente"));
      count_ = le(z64 + 32, 8);
      cd_size_ = le(z64 + 40, 8);
      cd_offset_ = le(z64 + 48, 8);
    }
    // Written as a subtraction so that offset plus size cannot overflow. With size_ 1000, offset
    // 900 and size 200, this fails because 200 > 100.
    if (cd_offset_ > size_ || cd_size_ > size_ - cd_offset_) return std::unexpected(zip_error("diretório central fora do arquivo"));
    next_ = cd_offset_;
    return {};
  }

  std::uint64_t count() const { return count_; }

  // Fails when the 46-byte fixed part would pass the end of the directory or its signature is
  // wrong. The record's comment is skipped, never read.
  std::expected<ZipEntry, std::string> next() {
    std::uint8_t h[46];
    if (next_ + 46 > cd_offset_ + cd_size_) return std::unexpected(zip_error("diretório central incompleto"));
    if (auto r = read_exact(next_, h, sizeof h); !r) return std::unexpected(r.error());
    if (le(h, 4) != 0x02014b50) return std::unexpected(zip_error("registro do diretório central inválido"));
    ZipEntry e;
    e.made_by = static_cast<std::uint16_t>(le(h + 4, 2));
    e.flags = static_cast<std::uint16_t>(le(h + 8, 2));
    e.method = static_cast<std::uint16_t>(le(h + 10, 2));
    e.crc = static_cast<std::uint32_t>(le(h + 16, 4));
    e.compressed = le(h + 20, 4);
    e.uncompressed = le(h + 24, 4);
    const std::size_t name_len = le(h + 28, 2), extra_len = le(h + 30, 2), comment_len = le(h + 32, 2);
    e.external = static_cast<std::uint32_t>(le(h + 38, 4));
    e.local_offset = le(h + 42, 4);
    std::vector<std::uint8_t> rest(name_len + extra_len);
    if (auto r = read_exact(next_ + 46, rest.data(), rest.size()); !r) return std::unexpected(r.error());
    e.stored_name.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(name_len));
    // Only the extra field is passed, which starts right after the name bytes.
    apply_zip64(e, rest.data() + name_len, extra_len);
    next_ += 46 + name_len + extra_len + comment_len;
    return e;
  }

  // Where the entry's data begins, after its local header.
  std::expected<std::uint64_t, std::string> data_offset(const ZipEntry& e) const {
    std::uint8_t h[30];
    if (auto r = read_exact(e.local_offset, h, sizeof h); !r) return std::unexpected(r.error());
    if (le(h, 4) != 0x04034b50) return std::unexpected(zip_error("cabeçalho local inválido"));
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so data starts 30 + both lengths past local_offset. Offset 0 with lengths 12 and 0 gives 42.
    std::uint64_t start = e.local_offset + 30 + le(h + 26, 2) + le(h + 28, 2);
    // Keeps the compressed bytes inside the file, again by subtraction.
    if (start > size_ || e.compressed > size_ - start) return std::unexpected(zip_error("dados fora do arquivo"));
    return start;
  }

 private:
  // Little-endian read of 1 to 8 bytes, built from the last byte down.
  static std::uint64_t le(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
  }
  // Walks extra-field blocks by their 4-byte id/size heading. In block id 1, values appear only
  // for fields at 0xFFFFFFFF, in the order uncompressed, compressed, offset, so each field
  // consumes 8 bytes only when it needs one. A block too short leaves the remaining fields
  // unchanged.
  static void apply_zip64(ZipEntry& e, const std::uint8_t* extra, std::size_t length) {
    for (std::size_t p = 0; p + 4 <= length;) {
      std::size_t id = le(extra + p, 2), size = le(extra + p + 2, 2), at = p + 4, end = at + size;
      if (end > length) return;
      if (id == 0x0001) {
        for (std::uint64_t* field : {&e.uncompressed, &e.compressed, &e.local_offset}) {
          if (*field != 0xFFFFFFFFu) continue;
          if (at + 8 > end) return;
          *field = le(extra + at, 8);
          at += 8;
        }
        return;
      }
      p = end;
    }
  }

  // Borrowed: the caller's unique_fd owns it and must outlive the reader.
  int fd_;
  std::uint64_t size_ = 0, count_ = 0, cd_size_ = 0, cd_offset_ = 0, next_ = 0;
};

// The upper half of code page 437, for names stored without the UTF-8 flag by old archivers.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The UTF-8 flag bit is not consulted; a name that lossy_utf8 leaves unchanged is kept as is. Any
// other byte string is read through the table and re-encoded. Table values are char16_t, so each
// input byte yields at most three UTF-8 bytes.
std::string decode_entry_name(const std::string& stored) {
  if (lossy_utf8(stored) == stored) return stored;
  std::string out;
  for (unsigned char c : stored) {
    char32_t cp = c < 0x80 ? c : kCp437High[c - 0x80];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      // For example, code point 0x00E9 gives 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Only A-Z fold, so the duplicate check treats names differing only in ASCII case as the same
// file; other letters keep their case.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A made_by high byte of 3 means the upper 16 external bits hold a Unix st_mode. The entry is a
// link when its file-type bits equal a symlink's.
bool is_unix_link(const ZipEntry& e) { return (e.made_by >> 8) == 3 && ((e.external >> 16) & 0170000) == 0120000; }

// Streams one entry into `out`: its raw bytes, inflated here for deflate, so that no more than the declared
// size plus one byte is ever written and the CRC-32 is checked over exactly what was written.
std::expected<void, std::string> unpack_entry(const ZipReader& zip, const ZipEntry& info, const std::string& name,
                                              int out) {
  const int method = info.method;
  auto start = zip.data_offset(info);
  if (!start) return std::unexpected(start.error());
  // Only stored (0) and deflate are accepted.
  if (method != 0 && method != Z_DEFLATED)
    return std::unexpected("método de compressão não suportado no arquivo ZIP: " + name);

  z_stream inflater{};
  bool inflating = method == Z_DEFLATED;
  // Negative window bits select raw deflate with no zlib header, as ZIP stores it.
  if (inflating && inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return std::unexpected(zip_error("sem memória"));
  // Ends the inflater on every return path, and only if it was initialised.
  struct EndInflate {
    z_stream* s;
    bool active;
    ~EndInflate() {
      if (active) inflateEnd(s);
    }
  } end_inflate{&inflater, inflating};

  // One byte past the declared size is let through so that a longer stream fails the size check
  // below, while at most size+1 bytes reach the disk. With a declared size of 10, a 50-byte stream
  // writes 11 bytes and fails.
  const std::uint64_t limit = info.uncompressed + 1;
  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> raw(kCopyBuffer), plain(kCopyBuffer);
  // Trims each chunk to what the limit still allows, then updates the CRC and count before
  // writing, so the CRC covers exactly the written bytes.
  auto emit = [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - written));
    crc = crc32(crc, data, static_cast<uInt>(n));
    written += n;
    if (auto w = write_all(out, {data, n}); !w) return std::unexpected(w.error().description);
    return {};
  };
  // Stored data has no end marker, so it counts as ended from the start and relies on the
  // compressed size.
  bool stream_end = !inflating;
  std::uint64_t at = *start, left = info.compressed;
  while (written < limit && left > 0) {
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(raw.size(), left));
    if (auto r = zip.read_exact(at, raw.data(), got); !r) return std::unexpected(r.error());
    at += got, left -= got;
    if (!inflating) {
      if (auto w = emit(raw.data(), static_cast<std::size_t>(got)); !w) return w;
      continue;
    }
    inflater.next_in = raw.data();
    inflater.avail_in = static_cast<uInt>(got);
    // Inflates this chunk until it is consumed, the stream ends or the limit is reached; bytes
    // after the end of the deflate stream are not used.
    while (inflater.avail_in > 0 && !stream_end && written < limit) {
      inflater.next_out = plain.data();
      inflater.avail_out = static_cast<uInt>(plain.size());
      int rc = inflate(&inflater, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return std::unexpected("dados comprimidos inválidos no arquivo ZIP: " + name);
      if (auto w = emit(plain.data(), plain.size() - inflater.avail_out); !w) return w;
      stream_end = rc == Z_STREAM_END;
    }
  }
  // A short stream, truncated data, or a stream one byte too long all end here.
  if (written != info.uncompressed) return std::unexpected(kIncomplete);
  // Reached only at the exact declared size, so the CRC is compared over exactly those bytes.
  if (crc != info.crc) return std::unexpected("CRC-32 inválido no arquivo ZIP: " + name);
  return {};
}

// Each entry's bytes (local header and data) must lie apart from every other's: entries pointing into the same
// data would restore far more than the archive holds.
std::expected<void, std::string> entries_lie_apart(const ZipReader& zip, const std::vector<ZipEntry>& entries) {
  // Each span runs from the local header to the end of the compressed data. After sorting by
  // start, any start below the previous end is an overlap: [0,100) then [90,200) fails, while
  // [0,100) then [100,200) passes.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  spans.reserve(entries.size());
  for (const ZipEntry& e : entries) {
    auto start = zip.data_offset(e);
    if (!start) return std::unexpected(start.error());
    spans.emplace_back(e.local_offset, *start + e.compressed);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return std::unexpected(zip_error("entradas com dados sobrepostos"));
  return {};
}

}  // namespace

std::expected<void, std::string> has_workspace_root_files(const fs::path& folder) {
  for (const char* name : {"workspace.md", "board.md"}) {
    struct stat st {};
    // lstat, so a symlink named like either file fails the regular-file test.
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(kRootFilesMissing);
  }
  return {};
}

std::expected<fs::path, std::string> restore_parent_folder(const fs::path& chosen, const fs::path& root) {
  // Refuses any parent under the workspace root, comparing against the canonical_folder result.
  auto folder = canonical_folder(chosen);
  if (!folder) return std::unexpected(folder.error());
  if (path_is_under(*folder, root)) return std::unexpected("Restaure em uma pasta fora do workspace.");
  return *folder;
}

std::expected<fs::path, std::string> restore_workspace_package(const fs::path& archive, const fs::path& parent) {
  unique_fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error_text(errno));
  ZipReader zip(fd.get());
  if (auto opened = zip.open(); !opened) return std::unexpected(opened.error());
  // The count is capped before the reserve below, so a large declared count cannot size the vector
  // past kMaxBackupFiles.
  if (zip.count() > kMaxBackupFiles) return std::unexpected("O pacote tem arquivos demais.");
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(zip.count()));
  for (std::uint64_t i = 0; i < zip.count(); ++i) {
    auto e = zip.next();
    if (!e) return std::unexpected(e.error());
    entries.push_back(std::move(*e));
  }
  // Compares raw stored names, so the root files must be stored exactly as 'workspace.md' and
  // 'board.md' at the top level.
  auto holds = [&](std::string_view name) {
    return std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.stored_name == name; });
  };
  if (!holds("workspace.md") || !holds("board.md")) return std::unexpected(kRootFilesMissing);
  // These checks run before anything is written to disk.
  if (auto apart = entries_lie_apart(zip, entries); !apart) return std::unexpected(apart.error());

  // Staging sits inside the parent, so the final rename stays within one file system.
  auto staging = TempDir::create(parent, ".brask-restaurando-");
  if (!staging) return std::unexpected(staging.error());
  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  for (const ZipEntry& info : entries) {
    const std::string& stored = info.stored_name;
    // Bit 0 of the flags marks an encrypted entry.
    if (info.flags & 1) return std::unexpected("entrada criptografada no arquivo ZIP: " + lossy_utf8(stored));
    const std::string name = decode_entry_name(stored);
    // Folder entries are refused, not created; directories come only from the parents of file
    // paths.
    const bool folder_entry = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    // seen holds lowercased names, so 'A.md' after 'a.md' counts as a repeat. The name checks run
    // on the decoded name.
    if (!is_valid_entry_name(name) || !is_backed_up_path(name) || folder_entry || is_unix_link(info) ||
        !seen.insert(ascii_lower(name)).second)
      return std::unexpected(kBadNames);
    // Compared against the remaining room so the sum cannot overflow. The declared sizes are
    // trusted here, and unpack_entry then holds each entry to its own.
    if (info.uncompressed > kMaxBackupBytes - total) return std::unexpected("O pacote descompactado excede 64 GiB.");
    total += info.uncompressed;

    fs::path target = staging->path() / name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec));
    // O_EXCL and O_NOFOLLOW refuse an existing file or a link at the target, so no entry lands on
    // another.
    unique_fd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return std::unexpected(os_error_text(errno));
    auto unpacked = unpack_entry(zip, info, name, file.get());
    if (!unpacked) return std::unexpected(unpacked.error());
    // Each file is synced before the rename publishes the folder.
    if (::fsync(file.get()) != 0) return std::unexpected(os_error_text(errno));
  }
  // Checked again on disk, now requiring both root files to be regular files.
  if (auto root_files = has_workspace_root_files(staging->path()); !root_files) return std::unexpected(root_files.error());
  auto name = unique_name("brask-restaurado");
  if (!name) return std::unexpected(name.error());
  fs::path final_path = parent / *name;
  // RENAME_NOREPLACE fails rather than replace a folder that appeared under the same name.
  if (::renameat2(AT_FDCWD, staging->path().c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(os_error_text(errno));
  // Tells TempDir not to remove the staging path, which is now the restored folder.
  staging->keep();
  return final_path;
}

}  // namespace vusk::backup
