#include "vusk/storage/workspace_gate.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace vusk {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;      // the kernel's own limit for one lookup
constexpr int kRaceRetries = 8;    // a name changed under a walk: walk again, a few times
constexpr int kLeadsOut = -1;      // a walk's refusal, told apart from every errno

// A lookup's failure: an errno, or kLeadsOut.
using Looked = std::expected<unique_fd, int>;

int openat2_beneath(int dir, const char* rel, int flags, mode_t mode, std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) ? mode : 0;
  how.resolve = resolve;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir, rel, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR) continue;
    // A rename raced the kernel's walk: it may be tried again.
    if (errno == EAGAIN && attempt < kRaceRetries) continue;
    return -1;
  }
}

// The names of an absolute path, "." and empty pieces dropped, ".." kept.
std::vector<std::string_view> absolute_names(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    const auto cut = text.find('/');
    const std::string_view piece = text.substr(0, cut);
    if (!piece.empty() && piece != ".") names.push_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return names;
}

// Pushes the names of `text` onto the stack of names still to walk, so that the first is walked first.
void push_names(std::vector<std::string>& todo, std::string_view text) {
  const std::size_t bottom = todo.size();
  for (auto name : absolute_names(text)) todo.emplace_back(name);
  std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(bottom), todo.end());
}

std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += '/';
    out += n;
  }
  return out.empty() ? std::string(".") : out;
}

struct Walked {
  unique_fd folder;           // O_PATH, holds `name`; the thing itself when `name` is empty
  std::string name;
  bool exists = false;        // `name` is there (a link itself only when the last name is not followed)
  bool folder_missing = false;  // `name` is a missing folder on the way; `rest` the names after it
  std::vector<std::string> rest;
};

// The walk by descriptors, for what the kernel's limited lookup refuses: every name opened with O_NOFOLLOW
// from the folder before it, links read and their targets walked in turn; an absolute target below the root
// starts again from the root's descriptor, anything that leads out is kLeadsOut.
std::expected<Walked, int> walk(int root_fd, const fs::path& root, std::string_view rel, bool follow_last) {
  const auto root_names = absolute_names(root.native());
  std::vector<std::string> todo;
  push_names(todo, rel);
  std::vector<std::string> done;  // the plain folder names from the root to `cur`
  unique_fd cur(::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur) return std::unexpected(errno);
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == "..") {
      if (done.empty()) return std::unexpected(kLeadsOut);
      done.pop_back();
      // Opened again from the root by plain names, never through ".." of a folder that may have moved.
      const int fd = openat2_beneath(root_fd, join_names(done).c_str(), O_PATH | O_DIRECTORY, 0,
                                     RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS);
      if (fd < 0) return std::unexpected(errno);
      cur.reset(fd);
      continue;
    }
    const bool last = todo.empty();
    unique_fd fd(::openat(cur.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
      if (errno != ENOENT) return std::unexpected(errno);
      Walked out{std::move(cur), std::move(name), false, !last, {}};
      if (!last)
        for (auto it = todo.rbegin(); it != todo.rend(); ++it) out.rest.push_back(std::move(*it));
      return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
    if (S_ISLNK(st.st_mode) && (!last || follow_last)) {
      if (++links > kMaxLinks) return std::unexpected(ELOOP);
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(fd.get(), "", target, sizeof target);
      if (n < 0) return std::unexpected(errno);
      if (n == 0 || static_cast<std::size_t>(n) == sizeof target) return std::unexpected(ENOENT);
      const std::string_view text(target, static_cast<std::size_t>(n));
      if (text.front() == '/') {
        const auto names = absolute_names(text);
        if (names.size() < root_names.size() ||
            !std::equal(root_names.begin(), root_names.end(), names.begin()))
          return std::unexpected(kLeadsOut);
        for (std::size_t i = names.size(); i-- > root_names.size();) todo.emplace_back(names[i]);
        done.clear();
        cur.reset(::openat(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!cur) return std::unexpected(errno);
      } else {
        push_names(todo, text);
      }
      continue;
    }
    if (last) return Walked{std::move(cur), std::move(name), true, false, {}};
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    done.push_back(std::move(name));
    cur = std::move(fd);
  }
  // The walk ended on a folder itself (the root, or a link's target ending in "..").
  return Walked{std::move(cur), {}, true, false, {}};
}

// One lookup of `rel` below the root: the kernel's own, or the walk where it refuses an absolute link.
Looked look_up(int root_fd, const fs::path& root, const std::string& rel, int flags, mode_t mode) {
  const int fd = openat2_beneath(root_fd, rel.empty() ? "." : rel.c_str(), flags, mode,
                                 RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
  if (fd >= 0) return unique_fd(fd);
  if (errno != EXDEV && errno != ENOSYS) return std::unexpected(errno);
  if (rel.size() >= PATH_MAX) return std::unexpected(ENAMETOOLONG);
  const bool follow_last = (flags & O_NOFOLLOW) == 0;
  for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
    auto walked = walk(root_fd, root, rel, follow_last);
    if (!walked) return std::unexpected(walked.error());
    if (walked->folder_missing) return std::unexpected(ENOENT);
    const char* name = walked->name.empty() ? "." : walked->name.c_str();
    // The walk saw no link at the name: one that appears since is refused (ELOOP) and walked again.
    const int opened = ::openat(walked->folder.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (opened >= 0) return unique_fd(opened);
    if (errno != ELOOP || !follow_last) return std::unexpected(errno);
  }
  return std::unexpected(ELOOP);
}

// The folders of `rel`, made where missing, through descriptors: a folder made here is opened with
// O_NOFOLLOW from its parent, so nothing swapped in after the walk is followed.
Looked make_folders_below(int root_fd, const fs::path& root, const std::string& rel) {
  for (int attempt = 0; attempt < kRaceRetries; ++attempt) {
    Looked found = look_up(root_fd, root, rel, O_PATH | O_DIRECTORY, 0);
    if (found || found.error() != ENOENT) return found;
    if (rel.size() >= PATH_MAX) return std::unexpected(ENAMETOOLONG);
    auto walked = walk(root_fd, root, rel, true);
    if (!walked) return std::unexpected(walked.error());
    if (walked->exists) continue;  // made meanwhile
    std::vector<std::string> missing{std::move(walked->name)};
    for (auto& n : walked->rest) missing.push_back(std::move(n));
    unique_fd cur = std::move(walked->folder);
    bool raced = false;
    for (const auto& name : missing) {
      if (name == "..") {
        raced = true;  // a link's target climbs after a missing folder: walk again from the root
        break;
      }
      if (::mkdirat(cur.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
      unique_fd next(::openat(cur.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) {
        if (errno == ELOOP) {  // a link stands there: judge it by a fresh walk
          raced = true;
          break;
        }
        return std::unexpected(errno);
      }
      cur = std::move(next);
    }
    if (!raced) return cur;
  }
  return std::unexpected(ELOOP);
}

// The roots held by this process, the latest hold of a path last.
struct HeldRoots {
  std::mutex mutex;
  std::vector<const HeldWorkspaceRoot*> holds;
};

HeldRoots& held_roots() {
  static HeldRoots* shared = new HeldRoots;  // outlives every hold, also those of detached threads
  return *shared;
}

// A copy of the held descriptor of `root`; none when the root is not held.
std::optional<unique_fd> held_root_fd(const fs::path& root) {
  HeldRoots& held = held_roots();
  std::lock_guard lock(held.mutex);
  for (auto it = held.holds.rbegin(); it != held.holds.rend(); ++it)
    if ((*it)->root() == root) return unique_fd(::fcntl((*it)->fd(), F_DUPFD_CLOEXEC, 0));
  return std::nullopt;
}

WorkspaceError refused(std::string_view path) { return WorkspaceError::invalid_path(std::string(path)); }

WorkspaceError fault(int err, std::string_view path) {
  return err == kLeadsOut ? refused(path) : workspace_error_from_errno(err);
}

}  // namespace

WorkspaceError not_a_regular_file() {
  return WorkspaceError::of_io(io_error(IoErrorKind::InvalidInput, "O caminho não é um arquivo comum."));
}

WorkspaceResult<std::string> workspace_relative(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '/';
    if (c == '\0' || c == ':') return std::unexpected(refused(path));
    if (c != '/' && c != '\\') continue;
    if (i == 0 && i < path.size()) return std::unexpected(refused(path));  // a leading separator
    const std::string_view piece = path.substr(start, i - start);
    start = i + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return std::unexpected(refused(path));
    if (!out.empty()) out += '/';
    out.append(piece);
  }
  return out;
}

HeldWorkspaceRoot::HeldWorkspaceRoot(fs::path root, unique_fd fd)
    : root_(std::move(root)), fd_(std::move(fd)) {
  HeldRoots& held = held_roots();
  std::lock_guard lock(held.mutex);
  held.holds.push_back(this);
}

HeldWorkspaceRoot::~HeldWorkspaceRoot() {
  HeldRoots& held = held_roots();
  std::lock_guard lock(held.mutex);
  std::erase(held.holds, this);
}

WorkspaceResult<std::shared_ptr<const HeldWorkspaceRoot>> hold_workspace_root(const fs::path& root) {
  unique_fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return std::unexpected(workspace_error_from_errno(errno));
  return std::make_shared<const HeldWorkspaceRoot>(root, std::move(fd));
}

WorkspaceError workspace_folder_gone() {
  return WorkspaceError::of_io(io_error(IoErrorKind::NotFound, "A pasta do workspace não existe mais."));
}

WorkspaceResult<WorkspaceGate> WorkspaceGate::open(const fs::path& root, bool make) {
  if (auto held = held_root_fd(root)) {
    if (!*held) return std::unexpected(workspace_error_from_errno(errno));
    struct stat st {};
    if (::fstat(held->get(), &st) != 0) return std::unexpected(workspace_error_from_errno(errno));
    // A deleted folder keeps its descriptor but no name: nothing is made in it, nor at its old path.
    if (st.st_nlink == 0) return std::unexpected(workspace_folder_gone());
    return WorkspaceGate(root, std::move(*held));
  }
  unique_fd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd && errno == ENOENT && make) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(workspace_error_from_errno(ec.value()));
    fd.reset(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!fd) return std::unexpected(workspace_error_from_errno(errno));
  return WorkspaceGate(root, std::move(fd));
}

WorkspaceResult<WorkspaceGate> WorkspaceGate::open_for(const fs::path& root, std::string_view path, bool make) {
  if (auto rel = workspace_relative(path); !rel) return std::unexpected(rel.error());
  return open(root, make);
}

WorkspaceResult<unique_fd> WorkspaceGate::open(std::string_view path, int flags, mode_t mode) const {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  auto fd = look_up(fd_.get(), root_, *rel, flags, mode);
  if (!fd) return std::unexpected(fault(fd.error(), path));
  return std::move(*fd);
}

WorkspaceResult<unique_fd> WorkspaceGate::open_without_links(std::string_view path, int flags) const {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  const int fd = openat2_beneath(fd_.get(), rel->empty() ? "." : rel->c_str(), flags, 0,
                                 RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
  if (fd < 0) return std::unexpected(workspace_error_from_errno(errno));
  return unique_fd(fd);
}

WorkspaceResult<OpenedFile> WorkspaceGate::open_regular(std::string_view path) const {
  auto fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(fd.error());
  OpenedFile file{std::move(*fd), {}};
  if (::fstat(file.fd.get(), &file.st) != 0) return std::unexpected(workspace_error_from_errno(errno));
  if (S_ISDIR(file.st.st_mode)) return std::unexpected(workspace_error_from_errno(EISDIR));
  if (!S_ISREG(file.st.st_mode)) return std::unexpected(not_a_regular_file());
  return file;
}

WorkspaceResult<unique_fd> WorkspaceGate::open_folder(std::string_view path) const {
  return open(path, O_RDONLY | O_DIRECTORY);
}

WorkspaceResult<std::optional<struct stat>> WorkspaceGate::stat(std::string_view path) const {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  auto fd = look_up(fd_.get(), root_, *rel, O_PATH, 0);
  if (!fd) {
    if (fd.error() == ENOENT) return std::optional<struct stat>{};
    if (fd.error() == kLeadsOut) return std::unexpected(refused(path));
    return std::unexpected(WorkspaceError::of_io(io_error_from_errno(fd.error())));
  }
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return std::unexpected(WorkspaceError::of_io(io_error_from_errno(errno)));
  return std::optional<struct stat>{st};
}

WorkspaceResult<PlacedName> WorkspaceGate::place(std::string_view path, bool make) const {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  const auto cut = rel->rfind('/');
  const std::string parent = cut == std::string::npos ? std::string() : rel->substr(0, cut);
  std::string name = cut == std::string::npos ? *rel : rel->substr(cut + 1);
  if (rel->empty()) {
    unique_fd self(::openat(fd_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!self) return std::unexpected(workspace_error_from_errno(errno));
    return PlacedName{std::move(self), {}, root_};
  }
  auto folder = make ? make_folders_below(fd_.get(), root_, parent)
                     : look_up(fd_.get(), root_, parent, O_PATH | O_DIRECTORY, 0);
  if (!folder) return std::unexpected(fault(folder.error(), path));
  // A link at the last name is judged by where it leads, as every other name is.
  struct stat st {};
  if (::fstatat(folder->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    auto judged = look_up(fd_.get(), root_, *rel, O_PATH, 0);
    if (!judged && judged.error() != ENOENT && judged.error() != ENOTDIR)
      return std::unexpected(fault(judged.error(), path));
  }
  return PlacedName{std::move(*folder), std::move(name), parent.empty() ? root_ : root_ / parent};
}

WorkspaceResult<unique_fd> WorkspaceGate::make_folders(std::string_view path) const {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  auto fd = make_folders_below(fd_.get(), root_, *rel);
  if (!fd) return std::unexpected(fault(fd.error(), path));
  return std::move(*fd);
}

std::expected<void, int> read_folder_entries(int dir_fd,
                                             const std::function<bool(const char*, unsigned char)>& visit) {
  alignas(dirent64) char records[16384];
  for (;;) {
    const ssize_t n = ::getdents64(dir_fd, records, sizeof records);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) return {};
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* ent = reinterpret_cast<const dirent64*>(records + at);
      at += ent->d_reclen;
      const char* name = ent->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (!visit(name, ent->d_type)) return {};
    }
  }
}

unique_fd open_child_folder(int dir_fd, const char* name) {
  return unique_fd(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

unique_fd open_walk_folder(const WorkspaceGate& gate, const unique_fd* parent, const std::string& name) {
  if (parent) return open_child_folder(parent->get(), name.c_str());
  return unique_fd(::openat(gate.root_fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace vusk
