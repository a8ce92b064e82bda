/*
 * Keeps the app's configuration as a markdown file, config.md, inside a config folder: it creates
 * the folder, reads the file (a lenient and a strict variant) and writes it whole through
 * replace_file_atomically. The text is front matter between "---" lines followed by a list of
 * recent workspaces written as "- path" lines. remember_workspace_text rebuilds that text with a
 * new path first and keeps the spell_active value across rebuilds through front_matter_value and
 * upsert_config_key. One process-wide mutex is taken through config_lock; a guard destroyed while
 * an exception unwinds sets a poisoned flag, after which config_lock refuses.
 */
#include "vusk/storage/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <system_error>
#include <vector>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_paths.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSpellKey = "spell_active";
constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";

// Only the human-readable description of the errno-based error is kept; the error kind is dropped.
std::string os_sentence(int err) { return io_error_from_errno(err).description; }

// Lines split on "\n", a "\r" before it dropped; a final line end yields no empty last line.
std::vector<std::string_view> config_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    // The "\r" is dropped only when a "\n" follows, so a "\r" at the very end of text without a
    // line end stays. Example: "a\r\nb\r" gives "a" and "b\r"; "a\n\nb" gives "a", "", "b".
    if (cut != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return lines;
}

// The lines after the front matter: the first line is passed over whatever it holds, then every line up to
// and including the next "---". Empty when no such closing line exists.
std::vector<std::string_view> lines_after_front_matter(std::string_view text) {
  auto lines = config_lines(text);
  // Starting at 1 means the first line can never count as the closing "---", even when it is one.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i] == "---") return {lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end()};
  return {};
}

std::string json_string_literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A single mutex for the whole process, built on first use, so every ConfigLockGuard serialises
// against every other.
std::mutex& config_mutex() {
  static std::mutex m;
  return m;
}
bool& config_poisoned() {  // read and written only with config_mutex() held
  static bool poisoned = false;
  return poisoned;
}

// Reads the whole file; errno on failure.
std::expected<std::string, int> read_whole(const fs::path& file) {
  // O_NONBLOCK keeps the open of a FIFO from hanging; the S_ISREG check below then refuses
  // anything but a regular file.
  unique_fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  // A folder is reported as EISDIR, every other non-regular file as EINVAL.
  if (!S_ISREG(st.st_mode)) return std::unexpected(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  std::string text;
  char buffer[16 * 1024];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // An interrupted read is retried rather than reported.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Where the line "---" that closes the front matter begins; `text` begins with "---\n". npos without one.
std::size_t front_matter_close(std::string_view text) {
  // Scanning starts at 4, just past the opening "---\n". Example: in "---\na: 1\n---\nbody" the
  // line at 4 is "a: 1", the next starts at 9 and is "---", so 9 is returned. Lines ending in "\r"
  // never match, which is why upsert_config_key removes CRLF pairs first.
  for (std::size_t at = 4; at <= text.size();) {
    const auto end = text.find('\n', at);
    if (text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at) == "---")
      return at;
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return std::string_view::npos;
}

// Valid when text_from_utf8 succeeds on the whole text.
bool valid_utf8(const std::string& text) { return text_from_utf8(text).has_value(); }

}  // namespace

// Creates the folder and any missing parents on every call, so later reads and writes find it; the
// returned path may name a file that does not exist yet.
ConfigResult<fs::path> config_md_path(const fs::path& config_dir) {
  if (config_dir.empty()) return std::unexpected(std::string("Diretório de configuração ausente."));
  std::error_code ec;
  fs::create_directories(config_dir, ec);
  if (ec) return std::unexpected(os_sentence(ec.value()));
  return config_dir / "config.md";
}

// Lenient: a missing or unreadable file, or text that is not valid UTF-8, all read as an empty
// config; only a failure to make the folder is an error.
ConfigResult<std::string> read_app_config(const fs::path& config_dir) {
  auto file = config_md_path(config_dir);
  if (!file) return std::unexpected(file.error());
  auto text = read_whole(*file);
  if (!text || !valid_utf8(*text)) return std::string();
  return std::move(*text);
}

// Strict: only a missing file reads as empty; any other read failure becomes the OS sentence, and
// text that is not valid UTF-8 is an error.
ConfigResult<std::string> read_config_md(const fs::path& config_dir) {
  auto file = config_md_path(config_dir);
  if (!file) return std::unexpected(file.error());
  auto text = read_whole(*file);
  if (!text) {
    if (text.error() == ENOENT) return std::string();
    return std::unexpected(os_sentence(text.error()));
  }
  if (!valid_utf8(*text)) return std::unexpected(std::string(kNotUtf8));
  return std::move(*text);
}

ConfigResult<void> write_config_md(const fs::path& config_dir, std::string_view text) {
  auto file = config_md_path(config_dir);
  if (!file) return std::unexpected(file.error());
  if (!file->has_parent_path()) return std::unexpected(std::string("Diretório de configuração ausente."));
  // The whole text is passed at once with a ".tmp" temp prefix and flushing on; no partial update
  // of the file is attempted here.
  auto replaced = replace_file_atomically(*file, as_bytes_span(text), {.temp_prefix = ".tmp", .flush = true});
  if (!replaced) return std::unexpected(replaced.error().description);
  return {};
}

// Looks up only the spell_active key. The first line must be exactly "---"; the scan stops at the
// next "---" or at the end of the text, so front matter that never closes is still searched. The
// first matching key wins and its value is trimmed: "---\nspell_active:  en \n---" yields "en".
std::optional<std::string> front_matter_value(std::string_view text) {
  const auto lines = config_lines(text);
  if (lines.empty() || lines[0] != "---") return std::nullopt;
  for (std::size_t i = 1; i < lines.size() && lines[i] != "---"; ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (trim_white_space(lines[i].substr(0, colon)) == kSpellKey)
      return std::string(trim_white_space(lines[i].substr(colon + 1)));
  }
  return std::nullopt;
}

// Sets spell_active in the front matter, dropping any earlier spell_active lines and putting the
// new one last. Text that does not start with closed front matter gets a fresh front matter placed
// in front of it, so a "---\n" opening that never closes ends up below a second one.
std::string upsert_config_key(std::string_view text, std::string_view value) {
  std::string normal;
  normal.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only CRLF pairs lose their "\r"; a lone "\r" is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    normal.push_back(text[i]);
  }
  const std::string key_line = std::string(kSpellKey) + ": " + std::string(value);
  if (normal.starts_with("---\n")) {
    if (const auto close = front_matter_close(normal); close != std::string::npos) {
      std::string out = "---\n";
      // The front matter's lines without the line end before the closing line; none when it is empty.
      std::string_view rest = std::string_view(normal).substr(4, close == 4 ? 0 : close - 5);
      // Acts as a guarded loop: with close at 4 the front matter is "---\n---" and nothing is
      // copied.
      while (close > 4) {
        const auto cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim_white_space(line.substr(0, colon)) != kSpellKey)
          out.append(line).push_back('\n');
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
      }
      // The closing line may end the file without a line end.
      return out + key_line + "\n---\n" + normal.substr(std::min(close + 4, normal.size()));
    }
  }
  // No usable front matter: a new one carrying the version and kind keys plus spell_active goes in
  // front of the whole normalised text.
  return "---\nvusk: 1\nkind: config\n" + key_line + "\n---\n" + normal;
}

bool is_recent_workspace_line(std::string_view line, const fs::path& path) {
  if (!line.starts_with("- ")) return false;
  // The text after "- " is compared by path components through same_path_components, not as a
  // string.
  return same_path_components(fs::path(std::string(line.substr(2))), path);
}

bool config_names_recent_workspace(std::string_view text, const fs::path& path) {
  // Only lines below closed front matter count, so text whose front matter never closes names no
  // workspace.
  for (auto line : lines_after_front_matter(text))
    if (is_recent_workspace_line(line, path)) return true;
  return false;
}

// Builds the text from scratch: new front matter whose last key holds the path as a JSON string
// literal, a heading, the path as the first list entry, then every earlier "- " line in order.
// Other lines and other front-matter keys from `previous` are dropped; only spell_active is
// carried over.
std::string remember_workspace_text(std::string_view previous, std::string_view path) {
  std::string out = "---\nvusk: 1\nkind: config\nlast: " + json_string_literal(path) +
                    "\n---\n\n# Workspaces recentes\n\n- ";
  out += path;
  out += '\n';
  for (auto line : lines_after_front_matter(previous)) {
    if (!line.starts_with("- ")) continue;
    // Only an exact textual match is skipped, unlike is_recent_workspace_line, so the same folder
    // written another way stays in the list.
    if (line.substr(2) == path) continue;
    out += line;
    out += '\n';
  }
  // `out` always has closed front matter here, so upsert_config_key adds the spell_active line
  // after the last key.
  if (auto spell = front_matter_value(previous)) out = upsert_config_key(out, *spell);
  return out;
}

// The count of exceptions in flight at construction tells the destructor whether it runs during
// unwinding.
ConfigLockGuard::ConfigLockGuard() : lock_(config_mutex()), unwinding_at_start_(std::uncaught_exceptions()) {}
ConfigLockGuard::ConfigLockGuard(ConfigLockGuard&& other) noexcept
    : lock_(std::move(other.lock_)), unwinding_at_start_(other.unwinding_at_start_) {}
ConfigLockGuard::~ConfigLockGuard() {
  // A moved-from guard owns no lock and never poisons; a guard destroyed while more exceptions are
  // in flight than at construction marks the lock poisoned.
  if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_at_start_) config_poisoned() = true;
}

ConfigResult<ConfigLockGuard> config_lock() {
  // The guard is taken before the flag is read, since the flag is only touched with the mutex
  // held. On the poisoned path the guard is destroyed on return and releases the lock; nothing in
  // this file clears the flag.
  ConfigLockGuard guard;
  if (config_poisoned()) return std::unexpected(std::string("poisoned lock: another task failed inside"));
  return guard;
}

}  // namespace vusk
