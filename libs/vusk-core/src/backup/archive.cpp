/*
 * Builds a workspace backup as a stored ZIP in a scratch file, and holds the rules for which files
 * go in and which names are allowed. build_backup_archive reads the mutation generation and the
 * file list, copies every listed file through the gate, then reads both again and refuses the
 * archive if either differs. No write lock is held while files are copied. collect_backup_files
 * walks the folders from open descriptors, leaving out what is_backed_up_path excludes. It refuses
 * links, special files, names that are not UTF-8 and names equal but for ASCII case.
 * begin_backup_snapshot holds the lock only for its checks, so a running writer or an unfinished
 * journaled change stops the backup early.
 */
#include "vusk/backup/archive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "vusk/stored_zip.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk::backup {

namespace fs = std::filesystem;

namespace {

// Always followed by the offending workspace-relative path, e.g. "Arquivo incompatível com backup:
// a/b\c.md".
constexpr const char* kIncompatible = "Arquivo incompatível com backup: ";
constexpr const char* kWorkspaceChanged = "O workspace mudou durante o backup. Tente novamente.";

// The system's sentence of a gate failure, as the archive's own messages carry it.
std::string gate_error_text(const WorkspaceError& e) {
  // An Io error yields only the system's sentence and NotFound its own text; any other kind gets
  // the full formatted message.
  if (e.kind == WorkspaceError::Kind::Io) return e.io.description;
  if (e.kind == WorkspaceError::Kind::NotFound) return e.text;
  return fmt_workspace_error(e);
}

// Only A-Z are folded, so the comparison in collect_backup_files matches the restore's ASCII-only
// case rule; UTF-8 bytes pass unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Nanosecond resolution means a rewrite that keeps the size but moves the time slightly still
// makes the two listings of build_backup_archive differ.
std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

// Refuses entry names that are empty, longer than kMaxEntryNameBytes, have an empty piece ("/a",
// "a//b", "a/"), or have a piece ending in '.' or ' ' ("notes.", "x ").
bool is_valid_entry_name(std::string_view path) {
  if (path.empty() || path.size() > kMaxEntryNameBytes) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F) return false;
    // strchr matches the terminating NUL when c is 0, hence the guard; NUL is already refused
    // above anyway.
    if (std::strchr("\\:<>\"|?*", static_cast<char>(c)) && c != 0) return false;
  }
  return true;
}

// The five .vusk names must match the whole path exactly. Because collect_backup_files never
// pushes a left-out folder, everything below it is skipped too.
bool is_backed_up_path(std::string_view path) {
  static constexpr std::string_view kLeftOut[] = {".vusk/cache", ".vusk/mcp.lock", ".vusk/transactions",
                                                  ".vusk/mcp-activity", ".vusk/mutation-generation"};
  for (auto whole : kLeftOut)
    if (path == whole) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Matches at any depth: "docs/node_modules/x" and ".tmp-42/a.md" are both left out.
    if (part == "node_modules" || part == ".git" || part.starts_with(".tmp")) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::expected<std::optional<MutationGeneration>, std::string> begin_backup_snapshot(const fs::path& root) {
  // The lock lives only until this function returns. A writer holding it makes the snapshot fail
  // with the busy error after the lock's retries.
  auto lock = lock_workspace_for_write(root);
  if (!lock) return std::unexpected(fmt_workspace_error(lock.error()));

  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate_error_text(gate.error()));
  // The page's storage journal: any entry at all means a journaled change has not finished.
  if (auto journal = gate->open_folder(".vusk/transactions")) {
    bool busy = false;
    auto listed = read_folder_entries(journal->get(), [&](const char*, unsigned char) {
      busy = true;
      return false;
    });
    // busy is tested before the listing's result, so a stopped listing that found an entry is
    // reported as busy.
    if (busy) return std::unexpected("Há uma operação do workspace em andamento.");
    if (!listed) return std::unexpected(os_error_text(listed.error()));
  } else if (journal.error().kind != WorkspaceError::Kind::NotFound) {
    return std::unexpected(gate_error_text(journal.error()));
  }

  // O_NONBLOCK keeps the open from waiting should the name be a FIFO.
  auto opened = gate->open(".vusk/mutation-generation", O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!opened) {
    // No generation file yet gives an empty optional; two empty snapshots still compare equal in
    // build_backup_archive.
    if (opened.error().kind == WorkspaceError::Kind::NotFound) return std::optional<MutationGeneration>{};
    return std::unexpected(fmt_workspace_error(opened.error()));
  }
  const unique_fd& fd = *opened;
  MutationGeneration generation{};
  std::size_t got = 0;
  // Reads exactly generation.size() bytes, retrying on EINTR. A shorter file is invalid data;
  // bytes past that count are never read.
  while (got < generation.size()) {
    ssize_t n = ::read(fd.get(), generation.data() + got, generation.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt_workspace_error(workspace_error_from_errno(errno)));
    if (n == 0)
      return std::unexpected(fmt_workspace_error(WorkspaceError::of_io(
          invalid_data_error("a geração de alterações do workspace tem menos de 16 bytes"))));
    got += static_cast<std::size_t>(n);
  }
  return std::optional<MutationGeneration>(generation);
}

std::expected<BackupFileList, std::string> collect_backup_files(const fs::path& root) {
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate_error_text(gate.error()));
  // A folder waiting on the stack: it is opened by name from its parent's descriptor, which the
  // shared pointer keeps open until then.
  struct Pending {
    std::shared_ptr<unique_fd> parent;  // open while the folder waits; none for the root
    std::string name;
    std::string relative;  // "" for the root
  };
  std::vector<Pending> stack{{nullptr, {}, ""}};
  // Folders are told apart by device and inode: a bind mount can show one folder twice.
  std::set<std::pair<dev_t, ino_t>> visited;
  // The restore refuses names equal but for ASCII case, so a backup holding two could never come back.
  std::unordered_map<std::string, std::string> folded;
  BackupFileList files;

  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    // Opened from the parent's descriptor, never through a link, so every entry lies below the root.
    auto dir = std::make_shared<unique_fd>(open_walk_folder(*gate, folder.parent.get(), folder.name));
    // Drops this folder's share of the parent's descriptor, so the parent closes once its last
    // waiting child has been opened.
    folder.parent.reset();
    if (!*dir) return std::unexpected(os_error_text(errno));
    struct stat fst {};
    if (::fstat(dir->get(), &fst) != 0) return std::unexpected(os_error_text(errno));
    // A folder met a second time, for example through a bind mount, fails the whole walk.
    if (!visited.insert({fst.st_dev, fst.st_ino}).second)
      return std::unexpected("Pasta duplicada por redirecionamento no workspace.");

    std::optional<std::string> failure;
    auto listed = read_folder_entries(dir->get(), [&](const char* entry, unsigned char) {
      const std::string_view name = entry;
      std::string relative = folder.relative.empty() ? std::string(name) : folder.relative + "/" + std::string(name);
      // File names here are bytes; a name that is not UTF-8 cannot become an entry name.
      if (lossy_utf8(relative) != relative) {
        failure = "Nome de arquivo inválido.";
        return false;
      }
      // Returning before fstatat means left-out entries of any type are skipped, but their names
      // must still be UTF-8.
      if (!is_backed_up_path(relative)) return true;
      struct stat st {};
      // AT_SYMLINK_NOFOLLOW reports a link as a link, so the type check below refuses it rather
      // than its target.
      if (::fstatat(dir->get(), entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = os_error_text(errno);
        return false;
      }
      // A `\` is part of a Linux file name, not a separator, so the name rule refuses it.
      // Links are refused, and so are FIFOs, sockets and devices: reading them could hang or never end.
      if (!is_valid_entry_name(relative) || (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))) {
        failure = kIncompatible + relative;
        return false;
      }
      if (S_ISDIR(st.st_mode)) {
        stack.push_back({dir, std::string(name), std::move(relative)});
        return true;
      }
      // Counts files only; folders do not count toward kMaxBackupFiles.
      if (files.size() >= kMaxBackupFiles) {
        failure = "Quantidade de arquivos acima do limite do backup.";
        return false;
      }
      // Only files are folded: of "Notes.md" and "notes.md" in one folder, the second met is
      // refused.
      if (!folded.emplace(ascii_lower(relative), relative).second) {
        failure = kIncompatible + relative;
        return false;
      }
      // Size and nanosecond mtime are recorded so the second listing can detect changes made
      // during the copy.
      files.emplace(std::move(relative), BackupFileInfo{static_cast<std::uint64_t>(st.st_size), mtime_ns(st)});
      return true;
    });
    // failure is tested first because the callback stops the listing whenever it sets one.
    if (failure) return std::unexpected(std::move(*failure));
    if (!listed) return std::unexpected(os_error_text(listed.error()));
  }
  return files;
}

std::expected<TempFile, std::string> build_backup_archive(const fs::path& root, const fs::path& temp_dir,
                                                          const BackupProgress& progress) {
  auto generation_a = begin_backup_snapshot(root);
  if (!generation_a) return std::unexpected(generation_a.error());
  auto list_a = collect_backup_files(root);
  if (!list_a) return std::unexpected(list_a.error());
  // Both files must be at the workspace root, not in a subfolder.
  if (!list_a->contains("workspace.md") || !list_a->contains("board.md")) return std::unexpected(kRootFilesMissing);
  std::uint64_t total = 0;
  for (const auto& [path, info] : *list_a) {
    // Written as a subtraction because total never exceeds kMaxBackupBytes, so it cannot wrap,
    // while total + size could overflow.
    if (info.size > kMaxBackupBytes - total) return std::unexpected("Workspace acima do limite de 64 GiB.");
    total += info.size;
  }

  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate_error_text(gate.error()));
  auto archive = create_scratch_file(temp_dir);
  if (!archive) return std::unexpected(archive.error());
  {
    auto zip = StoredZipWriter::create(archive->path());
    if (!zip) return std::unexpected(zip.error());
    for (const auto& [path, info] : *list_a) {
      // The list holds no link: one met on the way now means the file changed.
      auto opened = gate->open_without_links(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
      if (!opened) {
        const WorkspaceError& e = opened.error();
        // ELOOP or EXDEV here means a link now stands where the listing saw a regular file or
        // folder.
        if (e.kind == WorkspaceError::Kind::Io && (e.io.os_code == ELOOP || e.io.os_code == EXDEV))
          return std::unexpected("Arquivo mudou durante o backup.");
        return std::unexpected(gate_error_text(e));
      }

      if (auto begun = zip->begin_entry(path); !begun) return std::unexpected(begun.error());
      const unique_fd& fd = *opened;
      // Asking for one byte more than listed exposes growth: a 100-byte file now 150 bytes copies
      // 101, and one shrunk to 80 copies 80; both differ from 100.
      auto copied = zip->copy_from(fd.get(), info.size + 1);
      if (!copied) return std::unexpected(copied.error());
      if (*copied != info.size) return std::unexpected("Arquivo mudou durante o backup. Tente novamente.");
      if (auto ended = zip->end_entry(); !ended) return std::unexpected(ended.error());
      if (progress) progress(path);
    }
    if (auto finished = zip->finish(); !finished) return std::unexpected(finished.error());
  }

  // Any file added, removed, resized or retouched since the first listing makes the lists unequal.
  auto list_b = collect_backup_files(root);
  if (!list_b) return std::unexpected(list_b.error());
  if (*list_b != *list_a) return std::unexpected(kWorkspaceChanged);
  // The generation also catches a change that left every size and time as listed.
  auto generation_b = begin_backup_snapshot(root);
  if (!generation_b) return std::unexpected(generation_b.error());
  if (*generation_b != *generation_a) return std::unexpected(kWorkspaceChanged);
  // The archive is flushed to disk before being handed to the caller.
  if (auto s = archive->sync(); !s) return std::unexpected(os_error_text(s.error()));
  return std::move(*archive);
}

}  // namespace vusk::backup
