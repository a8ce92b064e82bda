/*
 * Blocking file commands on a workspace folder: write and append text, read and write base64
 * bytes, make folders, move to a trash folder, purge trash entries, remove, rename, copy, and sum
 * storage statistics. Paths go through WorkspaceGate, which yields a folder descriptor plus a
 * final name, so each system call acts relative to a descriptor instead of re-resolving the path.
 * Several mutating commands first take begin_workspace_mutation and hold it until they return.
 * Moves never overwrite, through renameat2 with RENAME_NOREPLACE, while copy writes a temp file
 * and renames it in. Tree deletion and the storage walk keep explicit stacks.
 */
#include "vusk/storage/file_commands.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/base64.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

std::unexpected<WorkspaceError> fail_errno(int err) {
  return std::unexpected(workspace_error_from_errno(err));
}
std::unexpected<WorkspaceError> invalid(std::string text) {
  return std::unexpected(WorkspaceError::invalid_path(std::move(text)));
}

// A move that never replaces what exists at the target. False (not an error) when something is there.
WorkspaceResult<bool> move_without_replacing(int from_dir, const std::string& from, int to_dir,
                                             const std::string& to) {
  // True when moved, false when the target name is taken; EINVAL, ENOSYS and ENOTSUP are read as
  // the flag being unsupported and lead to the fallback below.
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail_errno(errno);
  // A file system without the flag: check, then move (a name that appears in between can still be replaced).
  struct stat st {};
  // Any entry counts as taken, a dangling link included, since the stat does not follow links.
  if (::fstatat(to_dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return fail_errno(errno);
  return true;
}

// A clock set before the epoch yields 0 instead of wrapping to a huge unsigned value.
std::uint64_t unix_seconds_now() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The test is written as amount > max - counter so that it cannot wrap itself. Example: counter at
// max - 5 plus 10 gives max.
void add_saturating(std::uint64_t& counter, std::uint64_t amount) {
  counter = amount > std::numeric_limits<std::uint64_t>::max() - counter
                ? std::numeric_limits<std::uint64_t>::max()
                : counter + amount;
}

}  // namespace

// With `previous` set, the write happens only if the file still holds exactly that text; otherwise
// it fails with the content-changed error. The mutation lock is held across both the check and the
// write, so no other command taking that lock can change the file in between.
WorkspaceResult<void> fs_write_text_blocking(const fs::path& root, const std::string& path,
                                             const std::string& content,
                                             const std::optional<std::string>& previous) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  if (previous) {
    auto current = read_workspace_text(root, path);
    if (!current) return std::unexpected(current.error());
    if (*current != *previous)
      return std::unexpected(WorkspaceError::of_io(io_error(IoErrorKind::Other, kContentChangedSentence)));
  }
  return write_workspace_text(root, path, content);
}

WorkspaceResult<std::string> fs_read_b64_blocking(const fs::path& root, const std::string& path) {
  auto bytes = read_workspace_bytes(root, path);
  if (!bytes) return std::unexpected(bytes.error());
  return base64_encode(*bytes);
}

WorkspaceResult<void> fs_write_b64_blocking(const fs::path& root, const std::string& path,
                                            const std::string& data) {
  // Surrounding white space is trimmed before the strict decode; a decode failure becomes a base64
  // error, not an I/O one.
  auto bytes = base64_decode_strict(trim_white_space(data));
  if (!bytes) return std::unexpected(WorkspaceError::base64(bytes.error()));
  return write_workspace_file_atomic(root, path, *bytes);
}

WorkspaceResult<void> fs_mkdir_blocking(const fs::path& root, const std::string& path) {
  auto gate = WorkspaceGate::open_for(root, path, true);
  if (!gate) return std::unexpected(gate.error());
  auto made = gate->make_folders(path);
  if (!made) return std::unexpected(made.error());
  return {};
}

WorkspaceResult<void> fs_append_text_blocking(const fs::path& root, const std::string& path,
                                              const std::string& content) {
  auto gate = WorkspaceGate::open_for(root, path, true);
  if (!gate) return std::unexpected(gate.error());
  auto placed = gate->place(path, true);
  if (!placed) return std::unexpected(placed.error());
  // An empty final name means the path resolved to a folder, not to a file inside one.
  if (placed->name.empty()) return fail_errno(EISDIR);
  // O_NOFOLLOW: a link planted at the log's name is never written through; O_NONBLOCK: a FIFO never hangs.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  const int dir = placed->folder.get();
  const char* name = placed->name.c_str();
  bool made = false;
  // Opens an existing file first. Only on ENOENT is it created with O_EXCL, and `made` records
  // that this call created it. If another process creates it between the two opens, EEXIST leads
  // to a plain reopen.
  unique_fd fd(::openat(dir, name, kFlags));
  if (!fd && errno == ENOENT) {
    fd.reset(::openat(dir, name, kFlags | O_CREAT | O_EXCL, 0666));
    made = static_cast<bool>(fd);
    if (!fd && errno == EEXIST) fd.reset(::openat(dir, name, kFlags));
  }
  if (!fd) return fail_errno(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail_errno(errno);
  // Checked on the open descriptor, so the type seen is that of the very file that will be
  // written.
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());
  // The size taken by fstat before writing is the length restored on failure; a file created by
  // this call is removed instead.
  if (auto written = write_all(fd.get(), as_bytes_span(content)); !written) {
    // A failed append leaves the log as it was (a full disk takes part of the line otherwise).
    if (made)
      ::unlinkat(dir, name, 0);
    else
      (void)::ftruncate(fd.get(), st.st_size);
    return std::unexpected(workspace_error_from_io(written.error()));
  }
  return {};
}

// Moves a file or folder into the workspace's ".trash" folder and returns its new
// workspace-relative path. The empty relative path, the root itself, is refused, and a gate that
// cannot open reports the path as not found.
WorkspaceResult<std::string> fs_trash_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  if (rel->empty()) return invalid(path);
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(WorkspaceError::not_found(path));
  // Any metadata failure (missing, a dangling link, a name too long) is the not-found answer.
  auto found = gate->stat(path);
  // Invalid-path errors pass through as they are; every other failure and a false result become
  // not found.
  if (!found && found.error().kind == WorkspaceError::Kind::InvalidPath) return std::unexpected(found.error());
  if (!found || !*found) return std::unexpected(WorkspaceError::not_found(path));
  auto source = gate->place(path, false);
  if (!source) return std::unexpected(source.error());

  // The source name is converted with lossy_utf8, so the entry name is valid UTF-8 even when the
  // original name is not.
  const std::string name = lossy_utf8(source->name);
  const std::string seconds = std::to_string(unix_seconds_now());
  // `.trash` goes through the gate too: a `.trash` that leads outside the workspace is refused.
  auto trash = gate->make_folders(".trash");
  if (!trash) return std::unexpected(trash.error());
  // Entries are named seconds-name, then seconds-1-name, seconds-2-name and so on. Example: a.md
  // trashed twice at second 1700 becomes "1700-a.md", then "1700-1-a.md". The loop ends only on a
  // successful move or an error.
  for (std::uint64_t n = 0;; ++n) {
    const std::string entry = n == 0 ? seconds + "-" + name : seconds + "-" + std::to_string(n) + "-" + name;
    struct stat st {};
    // This stat follows links, so a dangling link is not seen here; move_without_replacing then
    // returns false and the next number is tried.
    if (::fstatat(trash->get(), entry.c_str(), &st, 0) == 0) continue;
    auto moved = move_without_replacing(source->folder.get(), source->name, trash->get(), entry);
    if (!moved) return std::unexpected(moved.error());
    if (*moved) return ".trash/" + entry;
  }
}

namespace {

// Deletes a folder and everything below it through descriptors, links removed as links, never followed.
// An explicit stack: a deep tree must not exhaust the thread's stack.
WorkspaceResult<void> remove_tree_at(int parent_fd, const std::string& name) {
  struct Level {
    unique_fd fd;
    std::string name;
    std::vector<std::string> folders;  // child folders still to remove
    bool listed = false;
  };
  std::vector<Level> stack;
  unique_fd top = open_child_folder(parent_fd, name.c_str());
  if (!top) return fail_errno(errno);
  stack.push_back({std::move(top), name, {}, false});
  while (!stack.empty()) {
    if (!stack.back().listed) {
      // The reference stays valid because nothing is pushed onto the stack while the folder is
      // being listed.
      Level& level = stack.back();
      level.listed = true;
      int failure = 0;
      // Each level is listed once: files and links are unlinked at once, folders are queued by
      // name, and entries already gone (ENOENT) are skipped. Returning false stops the listing,
      // and `failure` holds the errno.
      auto read = read_folder_entries(level.fd.get(), [&](const char* child, unsigned char) {
        struct stat st {};
        // Without following, a link to a folder shows up as a link and is unlinked, never entered.
        if (::fstatat(level.fd.get(), child, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) return true;
          failure = errno;
          return false;
        }
        if (S_ISDIR(st.st_mode)) {
          level.folders.emplace_back(child);
        } else if (::unlinkat(level.fd.get(), child, 0) != 0 && errno != ENOENT) {
          failure = errno;
          return false;
        }
        return true;
      });
      if (!read) return fail_errno(read.error());
      if (failure != 0) return fail_errno(failure);
    }
    // Descends into one queued child at a time; a child that vanished in the meantime is skipped.
    if (!stack.back().folders.empty()) {
      std::string child = std::move(stack.back().folders.back());
      stack.back().folders.pop_back();
      unique_fd fd = open_child_folder(stack.back().fd.get(), child.c_str());
      if (!fd) {
        if (errno == ENOENT) continue;
        return fail_errno(errno);
      }
      stack.push_back({std::move(fd), std::move(child), {}, false});
      continue;
    }
    // A level with nothing queued is empty by now, so its own name is removed from the level
    // above, or from parent_fd for the top folder. The name is moved out before pop_back destroys
    // the level.
    const std::string done = std::move(stack.back().name);
    stack.pop_back();
    const int holder = stack.empty() ? parent_fd : stack.back().fd.get();
    if (::unlinkat(holder, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail_errno(errno);
  }
  return {};
}

}  // namespace

WorkspaceResult<void> fs_purge_trash_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  constexpr std::string_view kPrefix = ".trash/";
  // Only "<.trash>/<entry>" is accepted, with entry a single component: not "." or "..", and
  // holding no "/", "\" or ":".
  if (!path.starts_with(kPrefix) || path.size() == kPrefix.size()) return invalid(path);
  const std::string entry(std::string_view(path).substr(kPrefix.size()));
  if (entry == "." || entry == ".." || entry.find_first_of("/\\:") != std::string::npos) return invalid(path);
  auto gate = WorkspaceGate::open_for(root, path);
  if (!gate) return std::unexpected(gate.error());
  // The entry must be itself, not a link and not reached through one: `.trash` and the entry are looked at
  // without following.
  struct stat st {};
  // ".trash" is examined without following: a link is refused as invalid and anything but a folder
  // gives ENOTDIR.
  if (::fstatat(gate->root_fd(), ".trash", &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  if (S_ISLNK(st.st_mode)) return invalid(path);
  if (!S_ISDIR(st.st_mode)) return fail_errno(ENOTDIR);
  // O_PATH with O_NOFOLLOW pins the very folder just checked, and the entry is then looked up
  // relative to it.
  unique_fd trash(::openat(gate->root_fd(), ".trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!trash) return fail_errno(errno);
  if (::fstatat(trash.get(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail_errno(errno);
  // A link entry is never removed here. The stat that follows it turns a missing target into that
  // errno; otherwise the answer is an invalid path.
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (::fstatat(trash.get(), entry.c_str(), &target, 0) != 0) return fail_errno(errno);
    return invalid(path);
  }
  // Folders go through remove_tree_at; everything else is a single unlink.
  if (S_ISDIR(st.st_mode)) return remove_tree_at(trash.get(), entry);
  if (::unlinkat(trash.get(), entry.c_str(), 0) != 0) return fail_errno(errno);
  return {};
}

WorkspaceResult<void> fs_remove_file_blocking(const fs::path& root, const std::string& path) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  return remove_workspace_file(root, path);
}

WorkspaceResult<void> fs_rename_blocking(const fs::path& root, const std::string& from,
                                         const std::string& to) {
  auto lock = begin_workspace_mutation(root);
  if (!lock) return std::unexpected(lock.error());
  auto from_rel = workspace_relative(from);
  if (!from_rel) return std::unexpected(from_rel.error());
  auto to_rel = workspace_relative(to);
  if (!to_rel) return std::unexpected(to_rel.error());
  // Either side being the workspace root is refused, and the error names `from` in both cases.
  if (from_rel->empty() || to_rel->empty()) return invalid(from);
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate.error());
  auto source = gate->place(from, false);
  if (!source) return std::unexpected(source.error());
  auto existing = gate->stat(to);
  if (!existing && existing.error().kind == WorkspaceError::Kind::InvalidPath)
    return std::unexpected(existing.error());
  // An existing target is refused before any move, as an invalid-path error naming the target.
  if (existing && *existing) return invalid("já existe: " + to);
  auto target = gate->place(to, true);
  if (!target) return std::unexpected(target.error());
  // The no-replace move checks again at the moment of moving, so a target that appears after the
  // stat above gives the same refusal.
  auto moved = move_without_replacing(source->folder.get(), source->name, target->folder.get(), target->name);
  if (!moved) return std::unexpected(moved.error());
  if (!*moved) return invalid("já existe: " + to);
  return {};
}

WorkspaceResult<void> fs_copy_file_blocking(const fs::path& root, const std::string& from,
                                            const std::string& to) {
  auto gate = WorkspaceGate::open_for(root, from);
  if (!gate) return std::unexpected(gate.error());
  // Opened without blocking and looked at on the descriptor, so that a FIFO or a device is never read.
  auto in = gate->open(from, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!in) return std::unexpected(in.error());
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return fail_errno(errno);
  // A folder is an invalid path; other non-regular files get not_a_regular_file.
  if (S_ISDIR(st.st_mode)) return invalid(from);
  if (!S_ISREG(st.st_mode)) return std::unexpected(not_a_regular_file());

  auto to_rel = workspace_relative(to);
  if (!to_rel) return std::unexpected(to_rel.error());
  if (to_rel->empty()) return invalid(to);
  auto target = gate->place(to, true);
  if (!target) return std::unexpected(target.error());
  const int dir = target->folder.get();
  // The temp file is made in the target's own folder, so the final renameat stays within one
  // folder and one file system.
  auto temp = create_temp_file_at(dir, target->shown, ".vusk-");
  if (!temp) return std::unexpected(workspace_error_from_io(temp.error()));
  // Unlinks the temp file on every early return below; it holds a reference to temp->name, and
  // `temp` is declared first so it outlives the guard.
  struct Remove {
    int dir;
    const std::string& name;
    bool armed = true;
    ~Remove() {
      if (armed) ::unlinkat(dir, name.c_str(), 0);
    }
  } remove_temp{dir, temp->name};

  // The kernel copies without a user-space buffer where it can; plain reads and writes otherwise.
  bool kernel_copy = true;
  std::array<std::uint8_t, 64 * 1024> buffer;
  while (true) {
    if (kernel_copy) {
      // Each call copies up to 1 << 30 bytes with null offsets, so both file offsets advance.
      // After a fallback, the read loop therefore goes on from where the kernel copy stopped.
      const ssize_t n = ::copy_file_range(in->get(), nullptr, temp->fd.get(), nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) break;
      if (errno == EINTR) continue;
      // Only these errnos mean the kernel copy is unsupported for this pair of files; any other
      // errno is a real failure.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return fail_errno(errno);
      kernel_copy = false;
    }
    const ssize_t n = ::read(in->get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_errno(errno);
    }
    if (n == 0) break;
    if (auto w = write_all(temp->fd.get(), std::span(buffer.data(), static_cast<std::size_t>(n))); !w)
      return std::unexpected(workspace_error_from_io(w.error()));
  }
  // The data reaches the disk before the name points at it, so a crash never leaves the target
  // naming a partial copy.
  if (::fdatasync(temp->fd.get()) != 0) return fail_errno(errno);
  // Unlike fs_rename_blocking, this rename replaces an existing file at the target.
  if (::renameat(dir, temp->name.c_str(), dir, target->name.c_str()) != 0) return fail_errno(errno);
  remove_temp.armed = false;
  (void)sync_folder_at(dir);
  return {};
}

void to_json(nlohmann::ordered_json& out, const StorageStats& stats) {
  // ordered_json keeps the keys in this order in the output.
  out = {{"bytes", stats.bytes},
         {"files", stats.files},
         {"folders", stats.folders},
         {"spaces", stats.spaces},
         {"media_bytes", stats.media_bytes},
         {"trash_bytes", stats.trash_bytes},
         {"skipped", stats.skipped}};
}

WorkspaceResult<StorageStats> workspace_storage_blocking(const fs::path& root) {
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate.error());
  struct Folder {
    std::shared_ptr<unique_fd> parent;  // kept open while its children wait
    std::string name;                   // in the parent; empty for the root
    int depth = 0;                      // 0 for the root
    std::string first, second;          // the names of the folders at depths 1 and 2 on the way
  };
  StorageStats stats;
  std::vector<Folder> pending;
  // The root is the only entry with a null parent and an empty name.
  pending.push_back({nullptr, {}, 0, {}, {}});
  while (!pending.empty()) {
    Folder folder = std::move(pending.back());
    pending.pop_back();
    auto fd = std::make_shared<unique_fd>(open_walk_folder(*gate, folder.parent.get(), folder.name));
    // Once this folder is open it drops its share of the parent descriptor, which closes after the
    // last pending sibling is opened.
    folder.parent.reset();
    if (!*fd) {
      // Only the root's failure is fatal; any deeper folder that fails to open is counted as
      // skipped.
      if (folder.depth == 0) return fail_errno(errno);
      ++stats.skipped;
      continue;
    }
    auto read = read_folder_entries(fd->get(), [&](const char* child, unsigned char) {
      const std::string_view name = child;
      struct stat st {};
      // Links are skipped, never counted or followed, along with entries whose stat fails.
      if (::fstatat(fd->get(), child, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
        ++stats.skipped;
        return true;
      }
      if (S_ISDIR(st.st_mode)) {
        // Every folder below the root is counted; the root itself is not.
        ++stats.folders;
        Folder next{fd, std::string(name), folder.depth + 1, folder.first, folder.second};
        if (folder.depth == 0) next.first = name;
        if (folder.depth == 1) next.second = name;
        pending.push_back(std::move(next));
        return true;
      }
      const auto size = static_cast<std::uint64_t>(st.st_size);
      add_saturating(stats.bytes, size);
      ++stats.files;
      // A file at depth 0 uses its own name as `first`, and one at depth 1 uses its own name as
      // `second`, so paths are classified by their first two components wherever the file sits.
      const std::string_view first = folder.depth >= 1 ? std::string_view(folder.first) : name;
      const std::string_view second = folder.depth >= 2   ? std::string_view(folder.second)
                                      : folder.depth == 1 ? name
                                                          : "";
      // The order decides overlaps: anything under ".trash" counts only as trash. Example:
      // ".vusk/media/a.png" and "notes/assets/b.png" add to media_bytes, while "x/board.md" adds a
      // space unless its first component is ".vusk" or "plugins". Trash and media bytes are also
      // part of `bytes`.
      if (first == ".trash")
        add_saturating(stats.trash_bytes, size);
      else if (first == ".vusk" && second == "media")
        add_saturating(stats.media_bytes, size);
      else if (folder.depth >= 1 && folder.name == "assets")
        add_saturating(stats.media_bytes, size);
      else if (name == "board.md" && first != ".vusk" && first != "plugins")
        ++stats.spaces;
      return true;
    });
    // A folder whose listing fails counts as one skipped entry.
    if (!read) ++stats.skipped;
  }
  return stats;
}

}  // namespace vusk
