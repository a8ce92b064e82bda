/*
 * Stores media by the SHA-256 of their bytes and opens, reads and lists what is stored.
 * store_media builds the reference "media:<hash>.<ext>", maps it with media_path to a file under
 * .vusk/media in a folder named after the first two hash characters, and writes atomically only
 * when no regular file is already there. Audio is read in two steps: open_stored_audio checks the
 * extension and the reported size on an open descriptor, and read_opened_audio reads under a hard
 * cap; read_stored_audio chains the two. list_stored_media walks the two-character folders and
 * keeps only regular files whose names map back to their own path.
 */
#include "vusk/media/media_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/large_buffer.hpp"
#include "vusk/media/media_reference.hpp"
#include "vusk/sha256.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

namespace {

// One to eight lowercase letters or digits, the same rule media_path applies to the extension part
// of a reference.
bool valid_extension(std::string_view ext) {
  if (ext.empty() || ext.size() > 8) return false;
  for (char c : ext)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The only extensions open_stored_audio accepts; any other stored medium is refused as audio.
constexpr std::array<std::string_view, 9> kAudioExtensions = {"mp3", "wav",  "m4a",  "aac", "ogg",
                                                              "oga", "opus", "webm", "flac"};

}  // namespace

// Size is checked before hashing. When `expected` is given and differs from the computed
// reference, nothing is written and the caller gets the corrupted-data error.
WorkspaceResult<std::string> store_media(const std::filesystem::path& root, std::span<const std::uint8_t> bytes,
                                         std::string_view extension, const std::optional<std::string>& expected) {
  if (!valid_extension(extension)) return std::unexpected(WorkspaceError::invalid_path(std::string(extension)));
  if (bytes.size() > kMediaLimit) return std::unexpected(WorkspaceError::too_large("mídia"));
  // For example, bytes with extension "png" give "media:" followed by 64 hex digits and ".png".
  std::string reference = "media:" + sha256_hex(bytes) + "." + std::string(extension);
  if (expected && *expected != reference)
    return std::unexpected(WorkspaceError::of_io(invalid_data_error(kMediaCorrupted)));
  const std::string path = *media_path(reference);

  auto gate = WorkspaceGate::open(root);
  if (gate) {
    // An empty answer means nothing exists at the path, so the write goes ahead.
    auto found = gate->stat(path);
    if (!found) return std::unexpected(found.error());
    // Stored content is never read or compared; but only a file there counts as stored. Anything else is
    // replaced by the write below, or makes it fail (a folder), so the caller never holds a dead reference.
    if (*found && S_ISREG((*found)->st_mode)) return reference;
  } else if (gate.error().kind != WorkspaceError::Kind::NotFound) {
    return std::unexpected(gate.error());
  }
  if (auto written = write_workspace_file_atomic(root, path, bytes); !written)
    return std::unexpected(written.error());
  return reference;
}

// Refuses any reference media_path rejects and any extension outside kAudioExtensions. A reported
// size of zero skips the size check here, which leaves the cap to read_opened_audio.
WorkspaceResult<OpenedFile> open_stored_audio(const std::filesystem::path& root, std::string_view reference) {
  const auto refused = [] { return std::unexpected(WorkspaceError::invalid_path("referência de áudio")); };
  auto path = media_path(reference);
  if (!path) return refused();
  // media_path ends the path with ".<ext>", so the last dot is the one before the extension.
  const std::string_view ext = std::string_view(*path).substr(path->rfind('.') + 1);
  if (std::find(kAudioExtensions.begin(), kAudioExtensions.end(), ext) == kAudioExtensions.end()) return refused();
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate.error());
  // Opened without blocking and checked on the descriptor: a FIFO at the path answers at once.
  auto file = gate->open_regular(*path);
  if (!file) return std::unexpected(file.error());
  if (file->st.st_size > 0 && std::uint64_t(file->st.st_size) > kAudioLimit)
    return std::unexpected(WorkspaceError::too_large("áudio"));
  return file;
}

WorkspaceResult<std::vector<std::uint8_t>> read_opened_audio(const OpenedFile& file) {
  const unique_fd& fd = file.fd;
  // Sized from the metadata, but the cap holds on the bytes actually read: a growing file stops at cap + 1.
  const std::uint64_t expected = file.st.st_size > 0 ? std::uint64_t(file.st.st_size) : 0;
  // The buffer holds the reported size plus one byte, so a file matching its metadata finishes
  // without growing: 1,000 bytes reported give 1,001 slots, the reads fill 1,000, and the next
  // read returns 0.
  const std::size_t first_size = std::min<std::uint64_t>(expected, kAudioLimit) + 1;
  std::vector<std::uint8_t> bytes;
  reserve_large(bytes, first_size);
  bytes.resize(first_size);
  std::size_t filled = 0;
  for (;;) {
    if (filled > kAudioLimit) return std::unexpected(WorkspaceError::too_large("áudio"));
    // Doubling stops at kAudioLimit + 1; a file reported as empty grows from 1 to 2, 4, 8 slots.
    // Once that last slot is filled, the check above rejects the file.
    if (bytes.size() == filled) bytes.resize(std::min<std::size_t>(kAudioLimit + 1, filled * 2));
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(workspace_error_from_errno(errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return bytes;
}

WorkspaceResult<std::vector<std::uint8_t>> read_stored_audio(const std::filesystem::path& root,
                                                             std::string_view reference) {
  auto file = open_stored_audio(root, reference);
  if (!file) return std::unexpected(file.error());
  return read_opened_audio(*file);
}

WorkspaceResult<std::vector<std::string>> list_stored_media(const std::filesystem::path& root) {
  // A store folder that does not exist gives an empty list, not an error.
  auto store = stat_workspace_path(root, ".vusk/media");
  if (!store) return std::unexpected(store.error());
  std::vector<std::string> references;
  if (!*store) return references;
  auto folders = list_workspace_dir(root, ".vusk/media");
  if (!folders) return std::unexpected(folders.error());
  for (const ListEntry& folder : *folders) {
    // Only two-character folders can hold stored media.
    if (!folder.is_dir || folder.name.size() != 2) continue;
    const std::string folder_path = ".vusk/media/" + folder.name;
    auto files = list_workspace_dir(root, folder_path);
    if (!files) return std::unexpected(files.error());
    auto gate = WorkspaceGate::open(root);
    if (!gate) return std::unexpected(gate.error());
    auto dir = gate->open(folder_path, O_PATH | O_DIRECTORY);
    if (!dir) return std::unexpected(dir.error());
    for (const ListEntry& file : *files) {
      // Only a file of its own is a stored medium: a link there would list a reference that reads refuse.
      struct stat st {};
      if (::fstatat(dir->get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        continue;
      std::string candidate = "media:" + file.name;
      // Mapping the name back through media_path must give exactly this path. That drops names
      // with uppercase hex, extra dots or too long an extension, and files sitting in a folder
      // other than the one their hash's first two characters name.
      if (media_path(candidate) == folder_path + "/" + file.name) references.push_back(std::move(candidate));
    }
  }
  return references;
}

}  // namespace vusk
