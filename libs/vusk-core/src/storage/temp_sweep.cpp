/*
 * Walks every folder below a workspace root depth first and unlinks leftover temporary files older
 * than the given age, returning how many it removed. A stack holds folders still to visit. Each
 * entry keeps a shared descriptor of its parent, so the folder is opened from that parent with
 * O_NOFOLLOW instead of by path. `.vusk-` names count as temporary in every folder, `.tmp` names
 * only in the root's `.vusk`. A folder that fails to open is skipped silently.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

namespace {

bool is_temp_name(std::string_view name, std::string_view prefix) {
  // A match is the prefix plus exactly six ASCII letters or digits: ".vusk-a1B2c3" matches, while
  // ".vusk-a1B2c" and ".vusk-a1_2c3" do not.
  if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

bool is_own_temp_name(std::string_view name) { return is_temp_name(name, ".vusk-"); }

std::uint64_t sweep_orphan_temp_files(const std::filesystem::path& root, std::chrono::seconds age) {
  auto gate = WorkspaceGate::open(root);
  if (!gate) return 0;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Files qualify only when their modification second is strictly below this. With now at 1000 s
  // and an age of 300, the cutoff is 700: a file at 699 goes, one at 700 stays.
  const auto cutoff = std::chrono::duration_cast<std::chrono::seconds>(now - age).count();
  struct Folder {
    std::shared_ptr<unique_fd> parent;  // open while the folder waits; none for the root
    std::string name;
    bool generation_folder = false;  // the root's `.vusk`, where the generation's `.tmp` files are made
  };
  // The parentless, nameless first entry makes open_walk_folder open the root itself.
  std::vector<Folder> pending{{nullptr, {}, false}};
  std::uint64_t removed = 0;
  while (!pending.empty()) {
    Folder folder = std::move(pending.back());
    pending.pop_back();
    auto dir = std::make_shared<unique_fd>(open_walk_folder(*gate, folder.parent.get(), folder.name));
    // Dropping the reference here lets a parent's descriptor close once its last waiting child is
    // open.
    folder.parent.reset();
    if (!*dir) continue;
    const int fd = dir->get();
    (void)read_folder_entries(fd, [&](const char* name, unsigned char type) {
      const bool temp = is_own_temp_name(name) || (folder.generation_folder && is_temp_name(name, ".tmp"));
      // Only temporary names and possible folders are stat'd. DT_UNKNOWN means the file system
      // gave no type.
      if (!temp && type != DT_DIR && type != DT_UNKNOWN) return true;
      struct stat st {};
      if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
      if (S_ISDIR(st.st_mode)) {
        // The flag is set only for `.vusk` directly in the root, whose own name is empty.
        pending.push_back({dir, name, folder.name.empty() && std::string_view(name) == ".vusk"});
      } else if (temp && S_ISREG(st.st_mode) && st.st_mtim.tv_sec < cutoff && ::unlinkat(fd, name, 0) == 0) {
        ++removed;
      }
      return true;
    });
  }
  return removed;
}

}  // namespace vusk
