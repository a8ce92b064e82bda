#include "vusk/media/media_collect.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "vusk/media/media_reference.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/write_lock.hpp"

namespace vusk {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kReadPiece = 1 << 20;

// What a Markdown file looked like when it was read: a rewrite (a new inode through the atomic write) or
// an append changes it.
struct FileVersion {
  dev_t dev;
  ino_t ino;
  off_t size;
  std::int64_t mtime_ns;
  bool operator==(const FileVersion&) const = default;
};

FileVersion version_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool is_markdown_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] | 0x20) == 'm' && (ext[1] | 0x20) == 'd';
}

class MarkdownWalk {
 public:
  explicit MarkdownWalk(const fs::path& root) : root_(root) {}

  // Reads every Markdown source whose version differs from the one read before (all of them the first time),
  // appending the references found to `found`. Folders are opened from their parent's descriptor, never
  // through a link.
  WorkspaceResult<void> run(std::vector<std::string>& found) {
    auto gate = WorkspaceGate::open(root_);
    if (!gate) return std::unexpected(gate.error());
    unique_fd top(::openat(gate->root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top) return std::unexpected(workspace_error_from_errno(errno));
    std::vector<Folder> folders;
    folders.push_back({nullptr, std::make_shared<unique_fd>(std::move(top)), {}, {}});
    auto scratchpad = gate->place(".vusk/scratchpad", false);
    if (!scratchpad && scratchpad.error().kind == WorkspaceError::Kind::InvalidPath)
      return std::unexpected(scratchpad.error());
    struct stat st;
    if (scratchpad &&
        ::fstatat(scratchpad->folder.get(), scratchpad->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode))
      folders.push_back({std::make_shared<unique_fd>(std::move(scratchpad->folder)), nullptr, "scratchpad",
                         ".vusk/scratchpad"});
    while (!folders.empty()) {
      Folder folder = std::move(folders.back());
      folders.pop_back();
      if (auto listed = visit(std::move(folder), folders, found); !listed) return listed;
    }
    return {};
  }

 private:
  struct Folder {
    std::shared_ptr<unique_fd> parent;  // open while the folder waits
    std::shared_ptr<unique_fd> self;    // already open (the root)
    std::string name;                   // in the parent
    std::string path;                   // below the root: the key of the files read
  };

  WorkspaceResult<void> visit(Folder folder, std::vector<Folder>& folders, std::vector<std::string>& found) {
    std::shared_ptr<unique_fd> dir = folder.self;
    if (!dir) {
      dir = std::make_shared<unique_fd>(open_child_folder(folder.parent->get(), folder.name.c_str()));
      if (!*dir) return std::unexpected(workspace_error_from_errno(errno));
    }
    folder.parent.reset();
    const int dfd = dir->get();
    std::optional<WorkspaceError> failure;
    auto listed = read_folder_entries(dfd, [&](const char* entry, unsigned char type) {
      const std::string_view name = entry;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(dfd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          failure = workspace_error_from_errno(errno);
          return false;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
      const std::string path = folder.path.empty() ? std::string(name) : folder.path + "/" + entry;
      if (type == DT_DIR) {
        if (name != ".git" && name != ".vusk") folders.push_back({dir, nullptr, std::string(name), path});
      } else if (type == DT_REG && is_markdown_name(name)) {
        if (auto read = read_markdown(dfd, entry, path, found); !read) {
          failure = read.error();
          return false;
        }
      }
      return true;
    });
    if (!listed) return std::unexpected(workspace_error_from_errno(listed.error()));
    if (failure) return std::unexpected(std::move(*failure));
    return {};
  }

  WorkspaceResult<void> read_markdown(int dfd, const char* name, const std::string& path,
                                      std::vector<std::string>& found) {
    unique_fd fd(::openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
      if (errno == ENOENT) return {};  // moved away since the listing: its new place is read, or read again later
      return std::unexpected(workspace_error_from_errno(errno));
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(workspace_error_from_errno(errno));
    if (!S_ISREG(st.st_mode)) return {};  // swapped for something else since the listing
    const FileVersion version = version_of(st);
    auto [seen, fresh] = read_.try_emplace(path, version);
    if (!fresh && seen->second == version) return {};
    seen->second = version;
    // Read in pieces: the scan gives the same matches as over the whole text, without holding a large file.
    MediaReferenceScanner scanner(found);
    std::string piece(kReadPiece, '\0');
    for (;;) {
      const ssize_t n = ::read(fd.get(), piece.data(), piece.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(workspace_error_from_errno(errno));
      }
      if (n == 0) break;
      scanner.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    }
    scanner.finish();
    return {};
  }

  fs::path root_;
  std::unordered_map<std::string, FileVersion> read_;
};

// Whether the stored medium at `path` is a regular file itself: a link or anything else planted in the store
// is passed over (never followed, read or deleted), and the collection goes on.
WorkspaceResult<bool> is_stored_file(const fs::path& root, const std::string& path) {
  auto gate = WorkspaceGate::open(root);
  if (!gate) return std::unexpected(gate.error());
  auto placed = gate->place(path, false);
  if (!placed) {
    const auto kind = placed.error().kind;
    if (kind == WorkspaceError::Kind::NotFound || kind == WorkspaceError::Kind::InvalidPath) return false;
    return std::unexpected(placed.error());
  }
  struct stat st;
  if (::fstatat(placed->folder.get(), placed->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return std::unexpected(workspace_error_from_errno(errno));
  }
  return S_ISREG(st.st_mode);
}

// Pops texts into `set`; a text new to it that names a stored .json medium adds that medium's references.
WorkspaceResult<void> close_over_json(const fs::path& root, std::vector<std::string>& pending,
                                      std::unordered_set<std::string>& set) {
  while (!pending.empty()) {
    std::string text = std::move(pending.back());
    pending.pop_back();
    const bool json = text.ends_with(".json");
    auto [at, fresh] = set.insert(std::move(text));
    if (!fresh || !json) continue;
    auto path = media_path(*at);
    if (!path) continue;
    auto file = is_stored_file(root, *path);
    if (!file) return std::unexpected(file.error());
    if (!*file) continue;
    auto content = read_workspace_text(root, *path);
    if (!content) {
      if (content.error().kind == WorkspaceError::Kind::NotFound) continue;
      return std::unexpected(content.error());
    }
    for (std::string& ref : media_references(*content)) pending.push_back(std::move(ref));
  }
  return {};
}

}  // namespace

WorkspaceResult<std::uint64_t> collect_media(const fs::path& root, const std::vector<std::string>& candidates,
                                             const std::vector<std::string>& retained) {
  std::unordered_set<std::string> expanded;
  std::vector<std::string> work(candidates.rbegin(), candidates.rend());
  if (auto done = close_over_json(root, work, expanded); !done) return std::unexpected(done.error());

  std::unordered_set<std::string> live;
  std::vector<std::string> pending(retained.begin(), retained.end());
  MarkdownWalk walk(root);
  if (auto walked = walk.run(pending); !walked) return std::unexpected(walked.error());
  if (auto done = close_over_json(root, pending, live); !done) return std::unexpected(done.error());

  // Pages are written under the write lock (by the page and by the agent program). Holding it while the
  // Markdown files that changed during the walk are read again and the files deleted means no reference
  // saved meanwhile is missed; the page's own saves wait only for this short step, never for the walk.
  auto lock = lock_workspace_for_write(root);
  if (!lock) return std::unexpected(lock.error());
  if (auto walked = walk.run(pending); !walked) return std::unexpected(walked.error());
  if (auto done = close_over_json(root, pending, live); !done) return std::unexpected(done.error());

  std::uint64_t deleted = 0;
  for (const std::string& text : expanded) {
    if (live.contains(text)) continue;
    auto path = media_path(text);
    if (!path) continue;
    auto there = is_stored_file(root, *path);
    if (!there) return std::unexpected(there.error());
    if (!*there) continue;
    if (auto removed = remove_workspace_file(root, *path); !removed) return std::unexpected(removed.error());
    ++deleted;
  }
  return deleted;
}

}  // namespace vusk
