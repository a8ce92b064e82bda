#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zlib.h>

#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "vusk/atomic_write.hpp"
#include "vusk/backup/archive.hpp"
#include "vusk/backup/restore.hpp"
#include "vusk/backup/temp_file.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/workspace_location.hpp"
#include "vusk/workspace_paths.hpp"

namespace vusk::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBadNames = "O pacote contém caminhos inválidos, repetidos ou não autorizados.";
constexpr const char* kIncomplete = "O pacote está incompleto.";
constexpr const char* kRootFiles = "O pacote precisa conter workspace.md e board.md na raiz.";
constexpr std::size_t kCopyBuffer = 64 * 1024;

struct UnzClose {
  void operator()(void* z) const { unzClose(z); }
};
using Unz = std::unique_ptr<void, UnzClose>;

std::string unz_error_text(int code) { return "erro ao ler o arquivo ZIP (código " + std::to_string(code) + ")"; }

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

std::string decode_entry_name(const std::string& stored) {
  if (lossy_utf8(stored) == stored) return stored;
  std::string out;
  for (unsigned char c : stored) {
    char32_t cp = c < 0x80 ? c : kCp437High[c - 0x80];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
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

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The ZIP64 sizes of a central record: this minizip leaves the 32-bit placeholders in place.
void apply_zip64_sizes(unz_file_info64& info, const std::vector<std::uint8_t>& extra) {
  auto le = [&](std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | extra[at + static_cast<std::size_t>(i)];
    return v;
  };
  for (std::size_t p = 0; p + 4 <= extra.size();) {
    std::size_t id = le(p, 2), size = le(p + 2, 2), at = p + 4;
    if (at + size > extra.size()) return;
    if (id == 0x0001) {
      if (info.uncompressed_size == 0xFFFFFFFFu && at + 8 <= p + 4 + size) info.uncompressed_size = le(at, 8), at += 8;
      if (info.compressed_size == 0xFFFFFFFFu && at + 8 <= p + 4 + size) info.compressed_size = le(at, 8);
      return;
    }
    p = at + size;
  }
}

bool is_unix_link(const unz_file_info64& info) {
  return (info.version >> 8) == 3 && ((info.external_fa >> 16) & 0170000) == 0120000;
}

// Streams one entry into `out`: its raw bytes, inflated here for deflate, so that no more than the declared
// size plus one byte is ever written and the CRC-32 is checked over exactly what was written.
std::expected<void, std::string> unpack_entry(unzFile zip, const unz_file_info64& info, const std::string& name,
                                              int out) {
  int method = 0, level = 0;
  if (int rc = unzOpenCurrentFile2(zip, &method, &level, 1); rc != UNZ_OK) return std::unexpected(unz_error_text(rc));
  struct CloseEntry {
    unzFile zip;
    ~CloseEntry() { unzCloseCurrentFile(zip); }
  } close_entry{zip};
  if (method != 0 && method != Z_DEFLATED)
    return std::unexpected("método de compressão não suportado no arquivo ZIP: " + name);

  z_stream inflater{};
  bool inflating = method == Z_DEFLATED;
  if (inflating && inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return std::unexpected(unz_error_text(Z_MEM_ERROR));
  struct EndInflate {
    z_stream* s;
    bool active;
    ~EndInflate() {
      if (active) inflateEnd(s);
    }
  } end_inflate{&inflater, inflating};

  const std::uint64_t limit = info.uncompressed_size + 1;
  std::uint64_t written = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<std::uint8_t> raw(kCopyBuffer), plain(kCopyBuffer);
  auto emit = [&](const std::uint8_t* data, std::size_t n) -> std::expected<void, std::string> {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, limit - written));
    crc = crc32(crc, data, static_cast<uInt>(n));
    written += n;
    if (auto w = write_all(out, {data, n}); !w) return std::unexpected(w.error().description);
    return {};
  };
  bool stream_end = !inflating;
  while (written < limit) {
    int got = unzReadCurrentFile(zip, raw.data(), static_cast<unsigned>(raw.size()));
    if (got < 0) return std::unexpected(unz_error_text(got));
    if (got == 0) break;
    if (!inflating) {
      if (auto w = emit(raw.data(), static_cast<std::size_t>(got)); !w) return w;
      continue;
    }
    inflater.next_in = raw.data();
    inflater.avail_in = static_cast<uInt>(got);
    while (inflater.avail_in > 0 && !stream_end && written < limit) {
      inflater.next_out = plain.data();
      inflater.avail_out = static_cast<uInt>(plain.size());
      int rc = inflate(&inflater, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return std::unexpected("dados comprimidos inválidos no arquivo ZIP: " + name);
      if (auto w = emit(plain.data(), plain.size() - inflater.avail_out); !w) return w;
      stream_end = rc == Z_STREAM_END;
    }
  }
  if (written != info.uncompressed_size) return std::unexpected(kIncomplete);
  if (crc != info.crc) return std::unexpected("CRC-32 inválido no arquivo ZIP: " + name);
  return {};
}

}  // namespace

std::expected<void, std::string> has_workspace_root_files(const fs::path& folder) {
  for (const char* name : {"workspace.md", "board.md"}) {
    struct stat st {};
    if (::lstat((folder / name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected(kRootFiles);
  }
  return {};
}

std::expected<fs::path, std::string> restore_parent_folder(const fs::path& chosen, const fs::path& root) {
  auto folder = canonical_folder(chosen);
  if (!folder) return std::unexpected(folder.error());
  if (path_is_under(*folder, root)) return std::unexpected("Restaure em uma pasta fora do workspace.");
  return *folder;
}

std::expected<fs::path, std::string> restore_workspace_package(const fs::path& archive, const fs::path& parent) {
  {
    unique_fd readable(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (!readable) return std::unexpected(os_error_text(errno));
  }
  Unz zip(unzOpen64(archive.c_str()));
  if (!zip) return std::unexpected("arquivo ZIP inválido ou ilegível");
  unz_global_info64 global{};
  if (int rc = unzGetGlobalInfo64(zip.get(), &global); rc != UNZ_OK) return std::unexpected(unz_error_text(rc));
  if (global.number_entry > kMaxBackupFiles) return std::unexpected("O pacote tem arquivos demais.");
  if (unzLocateFile(zip.get(), "workspace.md", 1) != UNZ_OK || unzLocateFile(zip.get(), "board.md", 1) != UNZ_OK)
    return std::unexpected(kRootFiles);

  auto staging = TempDir::create(parent, ".brask-restaurando-");
  if (!staging) return std::unexpected(staging.error());
  std::unordered_set<std::string> seen;
  std::uint64_t total = 0;
  int rc = unzGoToFirstFile(zip.get());
  for (std::uint64_t i = 0; i < global.number_entry; ++i) {
    if (rc != UNZ_OK) return std::unexpected(unz_error_text(rc));
    unz_file_info64 info{};
    std::string stored(65536, '\0');
    std::vector<std::uint8_t> extra(65536);
    if (int r = unzGetCurrentFileInfo64(zip.get(), &info, stored.data(), static_cast<uLong>(stored.size()),
                                        extra.data(), static_cast<uLong>(extra.size()), nullptr, 0);
        r != UNZ_OK)
      return std::unexpected(unz_error_text(r));
    stored.resize(info.size_filename);
    extra.resize(std::min<std::size_t>(info.size_file_extra, extra.size()));
    apply_zip64_sizes(info, extra);
    if (info.flag & 1) return std::unexpected("entrada criptografada no arquivo ZIP: " + lossy_utf8(stored));
    const std::string name = decode_entry_name(stored);
    const bool folder_entry = !stored.empty() && (stored.back() == '/' || stored.back() == '\\');
    if (!is_valid_entry_name(name) || !is_backed_up_path(name) || folder_entry || is_unix_link(info) ||
        !seen.insert(ascii_lower(name)).second)
      return std::unexpected(kBadNames);
    if (info.uncompressed_size > kMaxBackupBytes - total) return std::unexpected("O pacote descompactado excede 64 GiB.");
    total += info.uncompressed_size;

    fs::path target = staging->path() / name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(os_error_text(ec));
    unique_fd file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file) return std::unexpected(os_error_text(errno));
    auto unpacked = unpack_entry(zip.get(), info, name, file.get());
    if (!unpacked) return std::unexpected(unpacked.error());
    if (::fsync(file.get()) != 0) return std::unexpected(os_error_text(errno));
    rc = unzGoToNextFile(zip.get());
  }
  if (auto root_files = has_workspace_root_files(staging->path()); !root_files) return std::unexpected(root_files.error());
  auto name = unique_name("brask-restaurado");
  if (!name) return std::unexpected(name.error());
  fs::path final_path = parent / *name;
  if (::renameat2(AT_FDCWD, staging->path().c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
    return std::unexpected(os_error_text(errno));
  staging->keep();
  return final_path;
}

}  // namespace vusk::backup
