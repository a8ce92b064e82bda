#pragma once
// The one gate to the workspace's files. Each call starts from the root's folder descriptor: the one held
// since the workspace was opened (see hold_workspace_root), else the folder found at the path now; every
// lookup below it is made by the kernel with the root as its limit (openat2 with RESOLVE_BENEATH), so a link
// swapped in between a check and a use cannot lead out. Links that stay inside are followed, absolute ones
// too: the kernel refuses those below a limit, so they are walked name by name through descriptors. Changes
// are *at calls on the last name, relative to its folder opened the same way.
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vusk/storage/workspace_error.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk {

// The page's path as names below the root ("a/b/c"; "" for the root), judged in one pass. `\` is read as
// `/`; empty pieces and "." are dropped. InvalidPath with the caller's text for NUL, a leading separator,
// ".." and a name holding ':'.
WorkspaceResult<std::string> workspace_relative(std::string_view path);

// The folder that holds a path's last name, and that name ("" when the path is the root itself).
struct PlacedName {
  unique_fd folder;             // O_PATH
  std::string name;
  std::filesystem::path shown;  // root + the folder's names, for messages only
};

// A regular file opened for reading, with its metadata taken on the descriptor.
struct OpenedFile {
  unique_fd fd;
  struct stat st {};
};

class WorkspaceGate {
 public:
  // Opens the root folder; `make` creates it first (with its parents) when it is missing.
  static WorkspaceResult<WorkspaceGate> open(const std::filesystem::path& root, bool make = false);
  // The same, after judging the page's path, so that a malformed path is refused even without a root.
  static WorkspaceResult<WorkspaceGate> open_for(const std::filesystem::path& root, std::string_view path,
                                                 bool make = false);

  const std::filesystem::path& root() const { return root_; }
  int root_fd() const { return fd_.get(); }

  // open(2) of the page's path with `flags` (O_CLOEXEC added); links inside are followed unless O_NOFOLLOW.
  WorkspaceResult<unique_fd> open(std::string_view path, int flags, mode_t mode = 0) const;
  // The same where no name on the way may be a link (ELOOP for one): for walks that met only plain names.
  WorkspaceResult<unique_fd> open_without_links(std::string_view path, int flags) const;
  // A regular file for reading (O_NONBLOCK | O_NOCTTY, so a FIFO or a terminal never blocks): a folder
  // answers "Is a directory", anything else not_a_regular_file().
  WorkspaceResult<OpenedFile> open_regular(std::string_view path) const;
  // A folder for listing.
  WorkspaceResult<unique_fd> open_folder(std::string_view path) const;
  // Metadata following links; none when nothing is there.
  WorkspaceResult<std::optional<struct stat>> stat(std::string_view path) const;
  // The folder of the last name, judged like every lookup; with `make_folders` the missing folders are
  // made. A last name that is a link leading out is refused, though the change will not follow it.
  WorkspaceResult<PlacedName> place(std::string_view path, bool make_folders) const;
  // The folders of the path, made where missing, as mkdir -p does (an existing folder is fine).
  WorkspaceResult<unique_fd> make_folders(std::string_view path) const;

 private:
  WorkspaceGate(std::filesystem::path root, unique_fd fd) : root_(std::move(root)), fd_(std::move(fd)) {}
  std::filesystem::path root_;
  unique_fd fd_;
};

// The open workspace's folder, held by its descriptor for as long as this lives: every gate of this root path
// starts from the held folder instead of looking the path up again, so a folder renamed away and replaced by
// a link is not followed there, and a folder that was deleted answers workspace_folder_gone() and is never
// made again.
class HeldWorkspaceRoot {
 public:
  HeldWorkspaceRoot(std::filesystem::path root, unique_fd fd);
  ~HeldWorkspaceRoot();
  HeldWorkspaceRoot(const HeldWorkspaceRoot&) = delete;
  HeldWorkspaceRoot& operator=(const HeldWorkspaceRoot&) = delete;
  const std::filesystem::path& root() const { return root_; }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path root_;
  unique_fd fd_;
};
WorkspaceResult<std::shared_ptr<const HeldWorkspaceRoot>> hold_workspace_root(
    const std::filesystem::path& root);

// "A pasta do workspace não existe mais.": the held folder was deleted.
WorkspaceError workspace_folder_gone();

// "O caminho não é um arquivo comum.": a FIFO, socket or device is never read.
WorkspaceError not_a_regular_file();

// Walks below an open folder list their entries here: the kernel's records straight into a buffer on the
// stack, "." and ".." left out. `visit` answers false to stop. The type is the record's d_type (DT_UNKNOWN on
// some file systems: ask fstatat then).
std::expected<void, int> read_folder_entries(int dir_fd,
                                             const std::function<bool(const char* name, unsigned char type)>& visit);
// A child folder of an open folder, never through a link (for walks).
unique_fd open_child_folder(int dir_fd, const char* name);
// A folder met by a walk for reading: the root itself without a parent, else the parent's child `name`.
unique_fd open_walk_folder(const WorkspaceGate& gate, const unique_fd* parent, const std::string& name);

}  // namespace vusk
