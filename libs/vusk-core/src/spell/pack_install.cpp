/*
 * Installs a spelling pack from a ZIP held in memory into the pack store without ever leaving a
 * half-written pack in place. install_pack_zip makes a staging folder inside the store and unpacks
 * into its "novo" subfolder, which unpack_archive fills after checking every entry name, the
 * layout, duplicates and per-file size caps. The pair is then loaded to prove it parses, and
 * pacote.json is rewritten from the Pack. Publishing is done by folder renames: an existing pack
 * is moved to "anterior" first and moved back if the new one cannot take its place. StagingFolder
 * deletes the staging folder on every return except the one where that restore failed.
 */
#include "vusk/spell/pack_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <set>
#include <vector>

#include "memory_zip.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/spell/dictionary.hpp"
#include "vusk/text_encoding.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<void, std::string>;

const std::string kBadPath = "Caminho inválido no ZIP.";
const std::string kBadLayout = "Layout inválido no ZIP.";

// Turns an errno value into the description text used in every error message here.
std::string os_text(int err) { return io_error_from_errno(err).description; }

// Splits on '/' and drops empty pieces, so "a//b/" gives {"a", "b"} and "" gives nothing; the
// views point into name, which must outlive the result.
std::vector<std::string_view> split_pieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    std::size_t end = slash == std::string_view::npos ? name.size() : slash;
    if (end > start) pieces.push_back(name.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

// The reader's safe relative path: none for an absolute name, a NUL, or one that climbs above the root.
std::optional<std::vector<std::string_view>> enclosed_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.starts_with('/')) return std::nullopt;
  std::vector<std::string_view> parts;
  for (auto piece : split_pieces(name)) {
    // A ".." cancels the piece before it, so "a/../b" resolves to {"b"} while "../b" has nothing
    // to cancel and is refused.
    if (piece == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else {
      parts.push_back(piece);
    }
  }
  return parts;
}

// Removes the staging folder on every path but the one that must keep it.
struct StagingFolder {
  fs::path path;
  // Set only after a failed restore, when "anterior" inside this folder holds the user's only copy
  // of the previous pack.
  bool keep = false;
  ~StagingFolder() {
    if (keep || path.empty()) return;
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a folder that cannot be removed
    // is left behind without a report.
    fs::remove_all(path, ec);
  }
};

// Both paths lie under the store, so this is a rename inside one file system; on failure the errno
// text is returned.
Result rename_dir(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(os_text(errno));
  return {};
}

Result unpack_entry(MemoryZip& zip, const fs::path& file, std::uint64_t cap) {
  // O_NOFOLLOW refuses to write through a link placed at the name, and O_TRUNC empties any earlier
  // file with that name.
  unique_fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(os_text(errno));
  // Called right after unpack_archive has fetched the entry being written, so the content read
  // below belongs to that entry.
  if (auto opened = zip.open_content(); !opened) return opened;
  std::vector<char> buffer(32768);
  std::uint64_t total = 0;
  for (;;) {
    // Never more than one byte past the cap is taken from the archive.
    std::uint64_t room = cap + 1 - total;
    auto n = zip.read_content(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), room)));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    total += *n;
    // The declared size was checked earlier, but this counts the bytes actually produced. With cap
    // 10 and total 0, room is 11, so a stream that yields 11 bytes ends here before anything past
    // the cap is written.
    if (total > cap) return std::unexpected(std::string("Arquivo grande demais no ZIP."));
    auto written = write_all(fd.get(), {reinterpret_cast<const std::uint8_t*>(buffer.data()), *n});
    if (!written) return std::unexpected(written.error().description);
  }
  // The data must be on disk before the staging folder is renamed into the store.
  if (::fsync(fd.get()) != 0) return std::unexpected(os_text(errno));
  // release() hands the descriptor over so that a close error can be reported and unique_fd does
  // not close it a second time.
  if (::close(fd.release()) != 0) return std::unexpected(os_text(errno));
  return {};
}

Result unpack_archive(std::span<const std::uint8_t> archive, const std::string& id, const fs::path& novo) {
  auto opened = MemoryZip::open(archive);
  if (!opened) return std::unexpected(opened.error());
  MemoryZip& zip = **opened;
  // The entry count is bounded before any entry is walked.
  if (zip.entry_count() > kMaxPackArchiveEntries) return std::unexpected(std::string("O ZIP contém arquivos extras."));

  // The only names that may be unpacked, each with its own byte cap. A pacote.json taken from the
  // archive is overwritten later by write_pack_manifest.
  const std::pair<std::string, std::uint64_t> permitted[] = {
      {id + ".aff", kAffixFileCap}, {id + ".dic", kWordListCap}, {"LICENSE", kLicenseFileCap},
      {"pacote.json", kManifestFileCap}};
  std::set<std::string> unpacked;
  for (std::uint64_t i = 0; i < zip.entry_count(); ++i) {
    auto entry = zip.entry(i);
    if (!entry) return std::unexpected(entry.error());
    const std::string& name = entry->name;
    if (name.find('\\') != std::string::npos) return std::unexpected(kBadPath);
    // Any ".." is refused outright, even one that enclosed_path could resolve; ':' is refused in
    // every piece.
    for (auto piece : split_pieces(name))
      if (piece == ".." || piece.find(':') != std::string_view::npos) return std::unexpected(kBadPath);
    if (entry->is_symlink) return std::unexpected(kBadPath);
    auto parts = enclosed_path(name);
    if (!parts) return std::unexpected(kBadPath);

    // A directory is recognised only by the trailing slash in the raw entry name.
    const bool directory = name.ends_with('/');
    for (auto part : *parts)
      if (part == ".") return std::unexpected(kBadLayout);
    std::string_view file_name;
    if (parts->size() == 2) {
      if ((*parts)[0] != id || directory) return std::unexpected(kBadLayout);
      file_name = (*parts)[1];
    } else if (parts->size() == 1) {
      if (directory && (*parts)[0] == id) continue;  // the pack folder's own entry
      if (directory) return std::unexpected(kBadLayout);
      file_name = (*parts)[0];
    } else {
      return std::unexpected(kBadLayout);
    }
    // The file name must decode as strict UTF-8 before it is compared with the permitted names.
    if (!decode_text_strict(file_name, "UTF-8")) return std::unexpected(kBadLayout);

    const std::pair<std::string, std::uint64_t>* match = nullptr;
    for (const auto& p : permitted)
      if (p.first == file_name) match = &p;
    if (match == nullptr) return std::unexpected(std::string("Arquivo inesperado no ZIP."));
    // The header size is checked against the cap before unpacking. Both "LICENSE" and
    // "<id>/LICENSE" map to the same file, so the second of them is rejected as a repeat.
    if (entry->uncompressed_size > match->second || unpacked.contains(match->first))
      return std::unexpected(std::string("Arquivo repetido ou grande demais no ZIP."));
    // Every accepted file lands flat in novo, whichever of the two layouts it came from.
    if (auto done = unpack_entry(zip, novo / match->first, match->second); !done) return done;
    unpacked.insert(match->first);
  }
  // The .aff/.dic pair and LICENSE are required; pacote.json may be missing because it is written
  // afterwards anyway.
  if (!unpacked.contains("LICENSE") || !unpacked.contains(id + ".aff") || !unpacked.contains(id + ".dic"))
    return std::unexpected(std::string("O pacote precisa incluir o par Hunspell e o arquivo LICENSE."));
  return {};
}

}  // namespace

std::expected<void, std::string> install_pack_zip(const fs::path& store, const Pack& pack,
                                                  std::span<const std::uint8_t> archive) {
  // The id becomes a path component under the store, so it is checked before any path is built
  // from it.
  if (!is_valid_pack_id(pack.id)) return std::unexpected(std::string("Identificador de pacote inválido."));
  std::error_code ec;
  fs::create_directories(store, ec);
  if (ec) return std::unexpected(os_text(ec.value()));
  // The staging folder sits inside the store, so every publishing step below is a rename within
  // one file system.
  auto temp = make_pack_temp_dir(store);
  if (!temp) return std::unexpected(temp.error());
  StagingFolder staging{*temp};
  const fs::path novo = *temp / "novo";
  const fs::path anterior = *temp / "anterior";
  if (::mkdir(novo.c_str(), 0755) != 0) return std::unexpected(os_text(errno));

  if (auto unpacked = unpack_archive(archive, pack.id, novo); !unpacked) return unpacked;
  // Loading the pair proves the dictionary parses before anything becomes visible in the store.
  if (auto loaded = read_dictionary_pair(novo, pack.id); !loaded) return std::unexpected(fmt_workspace_error(loaded.error()));
  if (auto manifest = write_pack_manifest(novo / "pacote.json", pack); !manifest) return manifest;

  const fs::path target = store / pack.id;
  // A file or link at the target path is an error, not "absent", so the pack is never renamed over
  // it.
  auto exists = pack_dir_exists(target);
  if (!exists) return std::unexpected(exists.error());
  // For a fresh install one rename publishes the pack, and StagingFolder then removes the emptied
  // staging folder.
  if (!*exists) return rename_dir(novo, target);
  // rename cannot replace a non-empty folder, so the old pack is moved aside first.
  if (auto moved = rename_dir(target, anterior); !moved) return moved;
  auto published = rename_dir(novo, target);
  // On success the old copy in "anterior" is deleted together with the staging folder.
  if (published) return {};
  // The old pack is back in place, so only the publish error is reported, and the staging folder
  // is removed.
  if (rename_dir(anterior, target)) return published;
  // Even the restore failed, so the staging folder is kept and its path is named in the message
  // for the user.
  staging.keep = true;
  return std::unexpected("Falha ao publicar o pacote. Cópia anterior em " + temp->string() + ": " + published.error());
}

}  // namespace vusk::spell
