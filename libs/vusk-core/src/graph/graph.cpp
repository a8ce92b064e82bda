// The workspace graph build: page discovery, the page and object nodes, the folder edges, the reference
// edges, the local restriction, then one of the two layouts.
#include "vusk/graph/graph.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "../storage/workspace_read_fd.hpp"
#include "graph_pages.hpp"
#include "vusk/board_source.hpp"
#include "vusk/graph/graph_layout.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/white_space.hpp"

namespace fs = std::filesystem;

namespace vusk {

namespace graph {

void CardAttributes::set(std::string_view name, std::string value) {
  for (auto& [key, old] : entries) {
    if (key == name) {
      old = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::string(name), std::move(value));
}

std::string parse_quoted_value(std::string_view text) {
  if (text.empty() || text.front() != '"') return std::string(text);
  // Most quoted values hold no escapes: their inside is already the JSON reading.
  if (text.size() >= 2 && text.back() == '"') {
    const std::string_view inside = text.substr(1, text.size() - 2);
    bool plain = true;
    for (const char c : inside)
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
        plain = false;
        break;
      }
    if (plain) return std::string(inside);
  }
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_string()) return parsed.get<std::string>();
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

std::string join_relative(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out.append(parent).push_back('/');
  out.append(name);
  return out;
}

namespace {

bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// The end of "(?:[^"\\]|\\.)*" from the opening quote at `open`, or none when no unescaped quote closes it.
std::optional<std::size_t> quoted_end(std::string_view s, std::size_t open) {
  for (std::size_t k = open + 1; k < s.size(); ++k) {
    if (s[k] == '"') return k + 1;
    if (s[k] == '\\') {
      if (k + 1 >= s.size() || s[k + 1] == '\n') return std::nullopt;
      ++k;  // the escaped character's first byte; the rest of it cannot be a quote or a backslash
    }
  }
  return std::nullopt;
}

// The end of a run of characters that are not Unicode White_Space, from `from`.
std::size_t non_space_end(std::string_view s, std::size_t from) {
  std::size_t k = from;
  while (k < s.size() && whitespace_prefix_length(s.substr(k)) == 0) {
    ++k;
    while (k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) ++k;
  }
  return k;
}

// The attributes the graph reads; the others are passed over unread.
constexpr std::string_view kReadAttributes[] = {"type",   "id",       "createdAt", "ref",
                                                "target", "targetId", "url"};

}  // namespace

CardAttributes parse_card_attributes(std::string_view s) {
  CardAttributes out;
  // Every attribute holds an '=': one allocation instead of a growing list.
  out.entries.reserve(std::min<std::size_t>(std::size(kReadAttributes),
                                            static_cast<std::size_t>(std::count(s.begin(), s.end(), '='))));
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_name_start(s[i])) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && is_name_char(s[j])) ++j;
    if (j >= n || s[j] != '=') {
      i = j;  // every later start inside this name runs into the same non-'='
      continue;
    }
    const std::size_t v = j + 1;
    std::optional<std::size_t> end;
    if (v < n && s[v] == '"') end = quoted_end(s, v);
    if (!end) end = non_space_end(s, v);
    const std::string_view name = s.substr(i, j - i);
    if (std::find(std::begin(kReadAttributes), std::end(kReadAttributes), name) != std::end(kReadAttributes))
      out.set(name, parse_quoted_value(s.substr(v, *end - v)));
    i = *end;
  }
  return out;
}

std::optional<std::string> child_page_folder(const GraphCard& card, const GraphPage& page) {
  const std::string* type = card.attrs.find("type");
  if (type == nullptr || *type != "board" || card.attrs.find("target") != nullptr) return std::nullopt;
  const std::string* ref = card.attrs.find("ref");
  if (ref == nullptr) return std::nullopt;
  return join_relative(page.folder, *ref);
}

bool is_child_page_card(const GraphCard& card, const PageKeyIndex& folder_index) {
  return card.child_folder && folder_index.contains(*card.child_folder);
}

}  // namespace graph

namespace {

using graph::GraphCard;
using graph::GraphPage;
using graph::PageKeyIndex;

constexpr std::size_t kObjectLabelChars = 120;

using graph::for_each_line;

std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(segments[i]);
  }
  return out;
}

// Front matter, then the cards: an unclosed empty block counts only when it names a type.
void read_page(GraphPage& page, const BoardSource& source) {
  for_each_line(source.frontmatter, [&](std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, colon);
    if (key != "title" && key != "id" && key != "created") return false;
    std::string value = graph::parse_quoted_value(trim_white_space(line.substr(colon + 1)));
    if (key == "title") {
      if (!value.empty()) page.label = std::move(value);
    } else if (key == "id") {
      if (!value.empty()) page.id = std::move(value);
    } else {
      page.created = std::move(value);
    }
    return false;
  });
  page.cards.reserve(source.cards.size());
  for (const CardSource& block : source.cards) {
    GraphCard card{block.body, graph::parse_card_attributes(block.attrs), {}, {}, {}};
    if (block.unclosedEmpty) {
      const std::string* type = card.attrs.find("type");
      if (type == nullptr || type->empty()) continue;
    }
    page.cards.push_back(std::move(card));
  }
  page.intro = source.preamble;
}

std::string_view type_label(std::string_view type) {
  static const std::unordered_map<std::string_view, std::string_view> labels = {
      {"doc", "Documento"},
      {"draw", "Desenho"},
      {"line", "Linha"},
      {"link", "Link"},
      {"note", "Nota"},
      {"text", "Texto"},
      {"todo", "Tarefa"},
      {"arrow", "Seta"},
      {"board", "Atalho de pasta"},
      {"frame", "Quadro"},
      {"image", "Imagem"},
      {"table", "Tabela"},
      {"title", "Título"},
      {"quote", "Quote Block"},
      {"banner", "Banner"},
      {"divider", "Divisor"},
      {"bookmark", "Bookmark"},
      {"rectangle", "Retângulo"},
      {"button-mark", "Button-mark"},
  };
  auto it = labels.find(type);
  return it == labels.end() ? type : it->second;
}

std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return std::string(s.substr(0, i));
}

// The first line with text once blanks and leading '#'/'>' marks are gone, else the url, else the type's
// name.
std::string object_label(const GraphCard& card, std::string_view type) {
  if (type == "table" && card.body.starts_with('{')) return std::string(type_label(type));
  std::string_view found;
  for_each_line(card.body, [&](std::string_view line) {
    std::string_view text = trim_white_space(line);
    const std::size_t marks = text.find_first_not_of("#>");
    text = trim_white_space(marks == std::string_view::npos ? std::string_view() : text.substr(marks));
    if (text.empty()) return false;
    found = text;
    return true;
  });
  if (!found.empty()) return first_chars(found, kObjectLabelChars);
  if (const std::string* url = card.attrs.find("url")) return first_chars(*url, kObjectLabelChars);
  return first_chars(type_label(type), kObjectLabelChars);
}

// The listing never calls a link a folder; a link to one is followed like a folder, and the path resolution
// of its board.md then refuses it when it leads outside the workspace.
bool is_link_to_folder(int dir_fd, const char* entry) {
  struct stat st {};
  if (::fstatat(dir_fd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::fstatat(dir_fd, entry, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The folder below the root, opened only when no name on the way is a link: the kernel then vouches that it
// lies inside the workspace, so nothing needs resolving. Anything else (a link, an error) gets no descriptor
// and goes through the full path resolution, with its exact answers.
unique_fd open_plain_folder(int root_fd, const std::string& folder) {
  if (root_fd < 0 || folder.empty()) return unique_fd();
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root_fd, folder.c_str(), &how, sizeof how);
  return unique_fd(fd < 0 ? -1 : static_cast<int>(fd));
}

struct FolderIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderIdentity&) const = default;
};
struct FolderIdentityHash {
  std::size_t operator()(const FolderIdentity& f) const {
    return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(f.inode) * 0x9E3779B97F4A7C15ULL ^
                                      static_cast<std::uint64_t>(f.device));
  }
};

// Folders are held open along a walk's path only this deep, so a deep tree cannot run out of descriptors.
constexpr std::size_t kHeldDepth = 64;

struct ChildFolder {
  std::string key;  // the listing's order: lower-cased shown name
  std::string name;
  std::string listed;
  bool link = false;
  // Opened below its parent by its listed name: a plain folder whose name is valid UTF-8. The others go the
  // careful way, by their shown name from the root.
  bool plain() const { return !link && name == listed; }
};

// The folders of an open folder (links to folders after them, as the listing orders names that are not
// folders), each group by lower-cased name in listing order; dot names, names that cannot be page folders
// and everything else left out. The record's type spares a stat for all but links and unknown types.
WorkspaceResult<std::vector<ChildFolder>> list_child_folders(int dir_fd) {
  std::vector<ChildFolder> folders;
  std::vector<ChildFolder> links;
  int failure = 0;
  auto listed = read_folder_entries(dir_fd, [&](const char* name, unsigned char type) {
    if (name[0] == '.') return true;
    bool folder = type == DT_DIR;
    bool link = type == DT_LNK;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;  // removed while we listed
        failure = errno;
        return false;
      }
      folder = S_ISDIR(st.st_mode);
      link = S_ISLNK(st.st_mode);
    }
    if (!folder && !(link && is_link_to_folder(dir_fd, name))) return true;
    std::string shown = lossy_utf8(name);
    if (shown.find_first_of("/\\:") != std::string::npos) return true;
    std::string key = unicode_lower(shown);
    (folder ? folders : links).push_back({std::move(key), std::move(shown), name, !folder});
    return true;
  });
  if (!listed) return std::unexpected(workspace_error_from_errno(listed.error()));
  if (failure != 0) return std::unexpected(workspace_error_from_errno(failure));
  const auto by_key = [](const ChildFolder& a, const ChildFolder& b) { return a.key < b.key; };
  std::stable_sort(folders.begin(), folders.end(), by_key);
  std::stable_sort(links.begin(), links.end(), by_key);
  for (ChildFolder& link : links) folders.push_back(std::move(link));
  return folders;
}

// A page's board.md opened below its folder: the common case of a plain regular file, none for a folder
// without one; anything else (a link, a folder named board.md, an error) is left to the careful path with
// its exact answers.
enum class BoardOpen { Read, NoPage, Careful };

struct OpenedBoard {
  BoardOpen found = BoardOpen::Careful;
  unique_fd fd;
  struct stat st {};
  FolderIdentity folder{};
};

OpenedBoard open_board(int dir_fd) {
  OpenedBoard board;
  board.fd =
      unique_fd(::openat(dir_fd, "board.md", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!board.fd) {
    if (errno == ENOENT) board.found = BoardOpen::NoPage;
    return board;
  }
  if (::fstat(board.fd.get(), &board.st) != 0) return board;
  if (S_ISDIR(board.st.st_mode)) board.found = BoardOpen::NoPage;
  struct stat folder_stat {};
  if (S_ISREG(board.st.st_mode) && ::fstat(dir_fd, &folder_stat) == 0) {
    board.found = BoardOpen::Read;
    board.folder = {folder_stat.st_dev, folder_stat.st_ino};
  }
  return board;
}

// The page read from its text: `label` stands until the front matter names a title.
GraphPage page_from_text(std::string raw, std::string label) {
  NormalizedText normalized = normalize_page_text(raw);
  auto text = normalized.changed() ? std::make_unique<const std::string>(normalized.view())
                                   : std::make_unique<const std::string>(std::move(raw));
  GraphPage page;
  page.label = std::move(label);
  read_page(page, parse_board_source(*text));
  page.text = std::move(text);
  return page;
}

// A plain folder looked at ahead of the walk, on any thread, by the calls the walk would make there; the
// walk then takes what was found in its own order, so pages, numbering and the first error stay its own.
struct FolderScan {
  const FolderScan* parent = nullptr;  // the folder above
  BoardOpen found = BoardOpen::Careful;
  FolderIdentity folder{};
  std::optional<WorkspaceError> error;  // reading the page or listing its folder failed
  GraphPage page;
  std::vector<ChildFolder> children;
  std::vector<FolderScan*> child_scans;  // one per child, none for those the walk opens itself
  std::atomic<bool> done = false;
};

struct ScanTask {
  FolderScan* scan;
  std::shared_ptr<const unique_fd> parent_dir;
  std::string listed;
  std::string shown;
  std::string folder;
  std::size_t depth;
};

// Scans of the plain children of a listed folder (none for the others), with their tasks.
std::vector<FolderScan*> child_scans_of(const std::vector<ChildFolder>& children, const FolderScan* parent,
                                        const std::shared_ptr<const unique_fd>& dir,
                                        const std::string& folder, std::size_t depth,
                                        std::vector<std::unique_ptr<FolderScan>>& made,
                                        std::vector<ScanTask>& tasks) {
  std::vector<FolderScan*> scans(children.size(), nullptr);
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i].plain()) continue;
    made.push_back(std::make_unique<FolderScan>());
    scans[i] = made.back().get();
    scans[i]->parent = parent;
    tasks.push_back({scans[i], dir, children[i].listed, children[i].name,
                     graph::join_relative(folder, children[i].name), depth + 1});
  }
  return scans;
}

void scan_folder(const fs::path& root, const ScanTask& task, std::vector<std::unique_ptr<FolderScan>>& made,
                 std::vector<ScanTask>& more) {
  FolderScan& scan = *task.scan;
  unique_fd dir = open_child_folder(task.parent_dir->get(), task.listed.c_str());
  if (!dir) return;
  OpenedBoard board = open_board(dir.get());
  if (board.found != BoardOpen::Read) {
    scan.found = board.found;
    return;
  }
  // A folder met again below itself is one the walk has seen: it reads nothing there.
  for (const FolderScan* up = scan.parent; up != nullptr; up = up->parent) {
    if (up->folder == board.folder) {
      scan.found = BoardOpen::Read;
      scan.folder = board.folder;
      return;
    }
  }
  auto text = read_text_opened(board.fd, board.st, graph::join_relative(task.folder, "board.md"));
  board.fd.reset();
  if (!text) {
    scan.error = std::move(text.error());
  } else {
    scan.page = page_from_text(std::move(*text), task.shown);
    scan.page.folder = task.folder;
    graph::find_page_references(root, scan.page, task.shown);
    auto children = list_child_folders(dir.get());
    if (!children) {
      scan.error = std::move(children.error());
    } else {
      scan.children = std::move(*children);
      if (task.depth < kHeldDepth) {
        auto held = std::make_shared<const unique_fd>(std::move(dir));
        scan.child_scans = child_scans_of(scan.children, &scan, held, task.folder, task.depth, made, more);
      }
    }
  }
  scan.folder = board.folder;
  scan.found = BoardOpen::Read;
}

// Scans plain folders on a few threads while the walk goes on; the walk waits for the scan it needs next,
// scanning others itself meanwhile. Every scan lives as long as the scanner, whose end stops and joins the
// threads, so the walk may leave at any point.
class Scanner {
 public:
  explicit Scanner(const fs::path& root) : root_(root) {}
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;
  ~Scanner() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    helpers_.clear();
  }

  // Scans for the plain children of a listed folder below the root, whose identity is `root_folder`;
  // the threads start with the first of them.
  std::vector<FolderScan*> start(const std::vector<ChildFolder>& children, FolderIdentity root_folder,
                                 const std::shared_ptr<const unique_fd>& dir, const std::string& folder,
                                 std::size_t depth) {
    top_.folder = root_folder;
    std::vector<std::unique_ptr<FolderScan>> made;
    std::vector<ScanTask> tasks;
    auto scans = child_scans_of(children, &top_, dir, folder, depth, made, tasks);
    publish(std::move(made), std::move(tasks));
    constexpr unsigned kMostThreads = 8;
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
    for (unsigned i = 1; i < threads && !scans.empty(); ++i) {
      try {
        helpers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    return scans;
  }

  void wait(FolderScan& scan) {
    while (!scan.done.load(std::memory_order_acquire)) {
      std::optional<ScanTask> task;
      {
        std::lock_guard lock(mutex_);
        if (!tasks_.empty()) {
          task = std::move(tasks_.back());
          tasks_.pop_back();
        }
      }
      if (task) {
        run(std::move(*task));
      } else {
        scan.done.wait(false, std::memory_order_acquire);
      }
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
      if (stop_) return;
      ScanTask task = std::move(tasks_.back());
      tasks_.pop_back();
      lock.unlock();
      run(std::move(task));
      lock.lock();
    }
  }

  void run(ScanTask task) {
    FolderScan& scan = *task.scan;
    std::vector<std::unique_ptr<FolderScan>> made;
    std::vector<ScanTask> more;
    try {
      scan_folder(root_, task, made, more);
    } catch (...) {
      // Left to the walk, which meets the same failure itself.
      scan.found = BoardOpen::Careful;
      scan.error.reset();
      scan.children.clear();
      scan.child_scans.clear();
      made.clear();
      more.clear();
    }
    task.parent_dir.reset();
    publish(std::move(made), std::move(more));
    scan.done.store(true, std::memory_order_release);
    scan.done.notify_all();
  }

  void publish(std::vector<std::unique_ptr<FolderScan>> made, std::vector<ScanTask> tasks) {
    if (tasks.empty()) return;
    {
      std::lock_guard lock(mutex_);
      for (auto& scan : made) scans_.push_back(std::move(scan));
      for (ScanTask& task : tasks) tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
  }

  const fs::path& root_;
  FolderScan top_;  // stands for the root above every scan
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::vector<ScanTask> tasks_;
  std::vector<std::unique_ptr<FolderScan>> scans_;
  std::vector<std::jthread> helpers_;  // last: joined before the rest goes
};

struct PageEntry {
  std::vector<std::string> segments;
  std::optional<std::size_t> parent;
  // The parent folder, held open while its children wait, and the child's name as listed: the child is then
  // opened below it by that one name. Without one the folder is looked up from the root.
  std::shared_ptr<const unique_fd> parent_dir;
  std::string listed_name;
  FolderScan* scan = nullptr;  // what is found there ahead of the walk
};

// Depth first from the root: a folder is a page when it holds a board.md file; a folder that is not a page
// hides everything below it. Pages are numbered in the order they are read. The plain folders below the
// root are looked at ahead on a few threads; the walk itself goes on alone where links lead.
WorkspaceResult<std::vector<GraphPage>> discover_pages(const fs::path& root) {
  Scanner scanner(root);
  std::vector<GraphPage> pages;
  std::unordered_set<FolderIdentity, FolderIdentityHash> seen;
  std::vector<PageEntry> stack;
  stack.push_back({});
  unique_fd root_fd;
  while (!stack.empty()) {
    PageEntry entry = std::move(stack.back());
    stack.pop_back();
    std::string folder = join_segments(entry.segments);

    GraphPage page;
    std::vector<ChildFolder> children;
    std::vector<FolderScan*> child_scans;
    std::shared_ptr<const unique_fd> held;
    if (entry.scan) scanner.wait(*entry.scan);
    if (entry.scan && entry.scan->found != BoardOpen::Careful) {
      FolderScan& scan = *entry.scan;
      if (scan.found == BoardOpen::NoPage || !seen.insert(scan.folder).second) continue;
      if (scan.error) return std::unexpected(std::move(*scan.error));
      page = std::move(scan.page);
      children = std::move(scan.children);
      child_scans = std::move(scan.child_scans);
    } else {
      const std::string file = graph::join_relative(folder, "board.md");
      // A folder reached again through a link is read once. Its device and inode name it as its canonical
      // path does (folders have no hard links), for one system call instead of a lookup per path name.
      struct stat folder_stat {};
      unique_fd dir = entry.parent_dir ? open_child_folder(entry.parent_dir->get(), entry.listed_name.c_str())
                                       : open_plain_folder(root_fd.get(), folder);
      entry.parent_dir.reset();
      std::optional<std::string> raw;
      BoardOpen found = BoardOpen::Careful;
      if (dir) {
        OpenedBoard board = open_board(dir.get());
        found = board.found;
        if (found == BoardOpen::NoPage) continue;
        if (found == BoardOpen::Read) {
          if (!seen.insert(board.folder).second) continue;
          auto text = read_text_opened(board.fd, board.st, file);
          if (!text) return std::unexpected(text.error());
          raw = std::move(*text);
        }
      }
      if (dir && found == BoardOpen::Careful) {
        struct stat st {};
        if (::fstatat(dir.get(), "board.md", &st, AT_SYMLINK_NOFOLLOW) != 0 ? errno == ENOENT
                                                                            : S_ISDIR(st.st_mode)) {
          continue;
        }
        if (!S_ISREG(st.st_mode) || ::fstat(dir.get(), &folder_stat) != 0) dir.reset();
      }
      if (dir && found == BoardOpen::Careful) {
        if (!seen.insert({folder_stat.st_dev, folder_stat.st_ino}).second) continue;
        auto text = read_text_at(dir.get(), "board.md", file);
        if (!text) return std::unexpected(text.error());
        raw = std::move(*text);
      } else if (!dir) {
        auto stat = stat_workspace_path(root, file);
        if (!stat) return std::unexpected(stat.error());
        if (!*stat || (*stat)->is_dir) continue;
        auto gate = WorkspaceGate::open(root);
        if (!gate) return std::unexpected(gate.error());
        auto opened = gate->open_folder(folder);
        if (!opened) return std::unexpected(opened.error());
        if (::fstat(opened->get(), &folder_stat) != 0)
          return std::unexpected(workspace_error_from_errno(errno));
        if (!seen.insert({folder_stat.st_dev, folder_stat.st_ino}).second) continue;
        auto text = read_workspace_text(root, file);
        if (!text) return std::unexpected(text.error());
        raw = std::move(*text);
        dir = std::move(*opened);
        if (folder.empty() && !root_fd) root_fd = unique_fd(::dup(dir.get()));
      }
      const std::string name = entry.segments.empty() ? "Meu canvas" : entry.segments.back();
      page = page_from_text(std::move(*raw), name);
      page.folder = folder;
      graph::find_page_references(root, page, name);
      auto listed = list_child_folders(dir.get());
      if (!listed) return std::unexpected(listed.error());
      children = std::move(*listed);
      if (entry.segments.size() < kHeldDepth) held = std::make_shared<const unique_fd>(std::move(dir));
      if (pages.empty() && held) {
        // The root stands above every scan, so a folder that leads back to it is read no further either.
        struct stat st {};
        const FolderIdentity here =
            ::fstat(held->get(), &st) == 0 ? FolderIdentity{st.st_dev, st.st_ino} : FolderIdentity{};
        child_scans = scanner.start(children, here, held, folder, entry.segments.size());
      }
    }

    page.parent = entry.parent;
    page.segments = std::move(entry.segments);
    page.folder = std::move(folder);
    const std::size_t index = pages.size();
    pages.push_back(std::move(page));

    for (std::size_t k = children.size(); k-- > 0;) {
      ChildFolder& it = children[k];
      PageEntry child{pages[index].segments, index, nullptr, {}, nullptr};
      if (k < child_scans.size() && child_scans[k]) {
        child.scan = child_scans[k];
      } else if (held && it.plain()) {
        child.parent_dir = held;
        child.listed_name = std::move(it.listed);
      }
      child.segments.push_back(std::move(it.name));
      stack.push_back(std::move(child));
    }
  }
  return pages;
}

std::size_t page_weight_bytes(const GraphPage& page) {
  std::size_t bytes = page.intro.size();
  for (const GraphCard& card : page.cards) bytes += card.body.size();
  return bytes;
}

void add_page_nodes(const std::vector<GraphPage>& pages, bool spatial, WorkspaceGraph& graph) {
  graph.nodes.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const GraphPage& page = pages[i];
    GraphNode node;
    node.kind = GraphNodeKind::Folder;
    node.label = page.label;
    node.path = page.segments;
    if (spatial) node.created = page.created;
    // Every page shares the colour group of its top-level ancestor.
    if (page.parent) node.cluster = *page.parent == 0 ? i : graph.nodes[*page.parent].cluster;
    const double cards = static_cast<double>(page.cards.size());
    node.radius =
        spatial ? 10.0 : 2.5 + 1.6 * std::log1p(cards + static_cast<double>(page_weight_bytes(page)) / 500.0);
    graph.nodes.push_back(std::move(node));
    if (page.parent) graph.edges.push_back({*page.parent, i, GraphEdgeKind::Folder});
  }
}

void add_object_nodes(const std::vector<GraphPage>& pages, const PageKeyIndex& folder_index,
                      WorkspaceGraph& graph) {
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const GraphPage& page = pages[i];
    for (const GraphCard& card : page.cards) {
      if (graph::is_child_page_card(card, folder_index)) continue;
      const std::string* type_attr = card.attrs.find("type");
      const std::string type = type_attr ? *type_attr : std::string("note");
      GraphNode node;
      node.kind = GraphNodeKind::Object;
      node.label = object_label(card, type);
      node.path = page.segments;
      if (const std::string* id = card.attrs.find("id")) node.card_id = *id;
      node.card_type = type;
      if (const std::string* created = card.attrs.find("createdAt"))
        node.created = *created;
      else
        node.created = page.created;
      node.cluster = graph.nodes[i].cluster;
      node.orbit_parent = i;
      node.radius = 6;
      graph.nodes.push_back(std::move(node));
    }
  }
}

// The current page, its neighbours by any edge, and their objects; renumbered in their old order.
void restrict_to_current(const PageKeyIndex& folder_index, const std::vector<std::string>& current,
                         WorkspaceGraph& graph) {
  auto found = folder_index.find(join_segments(current));
  if (found == folder_index.end()) return;
  const std::size_t centre = found->second;
  std::vector<bool> kept_page(graph.nodes.size(), false);
  kept_page[centre] = true;
  for (const GraphEdge& e : graph.edges) {
    if (e.source == centre || e.target == centre) kept_page[e.source] = kept_page[e.target] = true;
  }
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  std::vector<std::size_t> renumbered(graph.nodes.size(), kDropped);
  std::vector<GraphNode> nodes;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    GraphNode& node = graph.nodes[i];
    const bool keep = node.kind == GraphNodeKind::Object ? kept_page[*node.orbit_parent] : kept_page[i];
    if (!keep) continue;
    renumbered[i] = nodes.size();
    if (node.orbit_parent) node.orbit_parent = renumbered[*node.orbit_parent];
    nodes.push_back(std::move(node));
  }
  std::vector<GraphEdge> edges;
  for (const GraphEdge& e : graph.edges) {
    if (renumbered[e.source] != kDropped && renumbered[e.target] != kDropped)
      edges.push_back({renumbered[e.source], renumbered[e.target], e.kind});
  }
  graph.nodes = std::move(nodes);
  graph.edges = std::move(edges);
}

// A piece of the build on a thread of its own, or right here when no thread starts; wait() rethrows its
// failure.
class Beside {
 public:
  explicit Beside(std::function<void()> work) : work_(std::move(work)) {
    try {
      thread_ = std::jthread([this] { run(); });
    } catch (const std::system_error&) {
      run();
    }
  }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  void wait() {
    if (thread_.joinable()) thread_.join();
    if (failed_) std::rethrow_exception(failed_);
  }

 private:
  void run() {
    try {
      work_();
    } catch (...) {
      failed_ = std::current_exception();
    }
  }

  std::function<void()> work_;
  std::exception_ptr failed_;
  std::jthread thread_;  // last: joined before the rest goes
};

}  // namespace

std::expected<WorkspaceGraph, WorkspaceError> build_workspace_graph(const fs::path& root,
                                                                    const std::vector<std::string>& current,
                                                                    const GraphOptions& options) {
  auto pages = discover_pages(root);
  if (!pages) return std::unexpected(pages.error());

  // The page nodes with their folder edges, the page indexes and the keys the links are resolved against
  // each need only the pages: worked out side by side.
  WorkspaceGraph graph;
  PageKeyIndex folder_index;
  PageKeyIndex id_index;
  Beside page_nodes([&] { add_page_nodes(*pages, options.spatial, graph); });
  Beside indexes([&] {
    folder_index.reserve(pages->size());
    id_index.reserve(pages->size());
    for (std::size_t i = 0; i < pages->size(); ++i) {
      const GraphPage& page = (*pages)[i];
      folder_index[page.folder] = i;
      if (page.id) id_index[*page.id] = i;
    }
  });
  const graph::PageReferences references(*pages);
  indexes.wait();
  std::vector<GraphEdge> reference_edges;
  references.add_edges(folder_index, id_index, reference_edges);
  page_nodes.wait();
  if (options.spatial) add_object_nodes(*pages, folder_index, graph);
  graph.edges.insert(graph.edges.end(), reference_edges.begin(), reference_edges.end());
  if (options.spatial) assign_spatial_radii(graph.nodes, graph.edges);
  if (options.local) restrict_to_current(folder_index, current, graph);

  if (options.spatial) {
    graph.spatial_positions.emplace();
    layout_graph_spatial(graph, options);
  } else {
    graph.overview_edges.emplace();
    layout_graph_plane(graph, options);
  }
  // The pages' texts and cards are freed on a thread of their own while the answer goes out: freeing them
  // beside the layout slowed it down more than it saved.
  try {
    std::thread([done = std::move(*pages)]() mutable { std::vector<GraphPage>().swap(done); }).detach();
  } catch (const std::system_error&) {
  }
  return graph;
}

}  // namespace vusk
