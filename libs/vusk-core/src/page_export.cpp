/*
 * Builds page exports. write_page_zip packs named entries into a ZIP, taking each entry's bytes
 * either from inline text or from a file opened through a workspace gate on `root`, and stops at
 * the first bad name or failed step with its message. The other functions check names, offer safe
 * download names, spot PNG and WebP data by their leading bytes, and replace a file through a
 * synced temporary in its own folder.
 */
#include "vusk/page_export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <set>

#include "vusk/backup/temp_file.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/stored_zip.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk {
namespace {

// A stem of 1 to 100 ASCII letters, digits or hyphens: "notas-2" passes, while "notas_2", "notas
// 2" and "" fail.
bool is_slug(std::string_view stem) {
  if (stem.empty() || stem.size() > 100) return false;
  for (char c : stem)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

// Reads four bytes as an unsigned little-endian number: 10 00 00 00 gives 16, and 00 01 00 00
// gives 256.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The system's sentence of a failed lookup; the workspace's own refusals keep their sentence.
std::string source_error_text(const WorkspaceError& e) {
  if (e.kind == WorkspaceError::Kind::Io) return e.io.description;
  if (e.kind == WorkspaceError::Kind::NotFound) return e.text;
  return fmt_workspace_error(e);
}

}  // namespace

// A ZIP entry's name holds at most 65,535 bytes.
constexpr std::size_t kMaxArchiveName = 0xFFFF;

// Accepts only a relative entry path with no backslash, colon or NUL byte, no leading slash, no
// ".." segment, and "." in any segment but the first. "img/a.png" and "img/./a.png" pass, while
// "./a.png" and "img/../a.png" fail. Empty segments, as in "a//b" or a trailing slash, are not
// refused.
bool is_page_archive_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxArchiveName ||
      name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos)
    return false;
  if (name.front() == '/') return false;
  std::size_t start = 0;
  // Walks the segments between slashes. The last segment runs to the end of the name, and the loop
  // returns on it.
  for (bool first = true;; first = false) {
    std::size_t end = name.find('/', start);
    std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == ".." || (first && part == ".")) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// Each entry is checked and written in turn, and the archive is finished only after every entry
// has been ended.
std::expected<void, std::string> write_page_zip(const std::filesystem::path& archive, const std::filesystem::path& root,
                                                const std::vector<PageArchiveEntry>& entries) {
  auto zip = StoredZipWriter::create(archive);
  if (!zip) return std::unexpected(zip.error());
  // Holds views into the entries' own names, which outlive the loop. A repeated name is refused
  // with the same message as an invalid one.
  std::set<std::string_view> names;
  for (const PageArchiveEntry& entry : entries) {
    if (!is_page_archive_name(entry.name) || !names.insert(entry.name).second)
      return std::unexpected("Nome inválido no pacote: " + entry.name);
    if (auto begun = zip->begin_entry(entry.name); !begun) return begun;
    if (entry.text.has_value() == entry.source.has_value()) return std::unexpected("Entrada inválida no pacote.");
    if (entry.text) {
      if (auto w = zip->write(as_bytes_span(*entry.text)); !w) return w;
    } else {
      auto gate = WorkspaceGate::open_for(root, *entry.source);
      if (!gate) return std::unexpected(source_error_text(gate.error()));
      auto file = gate->open_regular(*entry.source);
      if (!file) return std::unexpected(source_error_text(file.error()));
      if (auto copied = zip->copy_from(file->fd.get(), std::numeric_limits<std::uint64_t>::max()); !copied)
        return std::unexpected(copied.error());
    }
    if (auto ended = zip->end_entry(); !ended) return ended;
  }
  return zip->finish();
}

std::string suggested_zip_name(std::string_view name) {
  // Keeps an offered name only when it is a slug followed by ".zip", as in "ata-3.zip". "ata
  // 3.zip", ".zip" and "ata.ZIP" all give "pagina.zip".
  if (name.size() >= 5 && name.ends_with(".zip") && is_slug(name.substr(0, name.size() - 4))) return std::string(name);
  return "pagina.zip";
}

// Names the format from the leading bytes alone: the 8-byte PNG signature, or a RIFF container of
// type WEBP whose declared size fits the data.
std::optional<std::string_view> image_format_name(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kPng[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (bytes.size() >= 8 && std::equal(kPng, kPng + 8, bytes.begin())) return "png";
  // The RIFF size field counts every byte after the first eight, so a 1000-byte WebP must hold 992
  // there. The cast to 64 bits keeps the sum from wrapping when the field is near its maximum.
  if (bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF") &&
      std::equal(bytes.begin() + 8, bytes.begin() + 12, "WEBP") &&
      std::uint64_t(le32(bytes.data() + 4)) + 8 == bytes.size())
    return "webp";
  return std::nullopt;
}

// Keeps the header's name only if it is printable ASCII (tab aside) and a slug followed by the
// detected extension. "capa.png" with "png" is kept, while "capa.webp" with "png" gives
// "pagina.png".
std::string suggested_image_name(std::string_view header, std::string_view format) {
  const std::string extension = "." + std::string(format);
  for (unsigned char c : header)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return "pagina" + extension;
  if (header.size() > extension.size() && header.ends_with(extension) &&
      is_slug(header.substr(0, header.size() - extension.size())))
    return std::string(header);
  return "pagina" + extension;
}

// `fill` writes into a new file beside `destination`, which is then synced and renamed over it, so
// readers see either the old file or the whole new one. The temporary sits in the destination's
// folder because rename replaces only within one file system.
std::expected<void, std::string> save_through_temporary(const std::filesystem::path& destination,
                                                        std::string_view prefix, const FillTemporary& fill) {
  const std::filesystem::path folder = destination.parent_path();
  auto temp = create_temp_file(folder, prefix);
  if (!temp) return std::unexpected(backup::os_error_text(temp.error()));
  if (auto filled = fill(temp->path(), temp->fd()); !filled) return filled;
  if (auto synced = temp->sync(); !synced) return std::unexpected(backup::os_error_text(synced.error()));
  if (::rename(temp->path().c_str(), destination.c_str()) != 0) return std::unexpected(backup::os_error_text(errno));
  temp->keep();  // it is the destination now
  (void)sync_folder(folder);
  return {};
}

}  // namespace vusk
