/*
 * Chooses and checks workspace folders. It picks the default folder under a base, canonicalizes
 * paths through realpath, decides whether a requested path may be opened, creates workspace
 * folders, validates new names and derives a display name. authorize_workspace accepts an absolute
 * path only when it matches the default, the default's canonical form, the picked folder or a
 * recent entry in the config text. Any accepted path other than the default must also already be
 * canonical. Failures reach callers as Portuguese text or as a WorkspaceError.
 */
#include "vusk/storage/workspace_location.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "vusk/storage/config_file.hpp"
#include "vusk/white_space.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSelectInPicker = "Selecione esta pasta no seletor de workspaces do aplicativo.";
constexpr const char* kPathChanged =
    "O caminho do workspace mudou. Selecione novamente no seletor de pastas.";

std::expected<fs::path, int> real_path(const fs::path& p) {
  // With a null buffer realpath allocates the result, which the unique_ptr releases through free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

// Decodes one code point of valid UTF-8 (JSON text always is); malformed bytes read as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
  // Continuation bytes and 0xF8 or above give 0. Continuation bytes are not checked.
  const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A bad lead byte or a sequence cut off at the end yields U+FFFD and advances a single byte.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // For "é" (C3 A9): len 2, c = 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return c;
}

}  // namespace

fs::path default_workspace_path(const fs::path& base) {
  const fs::path preferred = base / "Brask Loft";
  struct stat st {};
  // The preferred name wins if anything at all stands there. The other two names count only as
  // folders. With none present, the preferred path is returned even though it does not exist.
  if (::stat(preferred.c_str(), &st) == 0) return preferred;
  for (const char* older : {"Bras Loft", "Vusk"}) {
    const fs::path candidate = base / older;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
  }
  return preferred;
}

std::expected<fs::path, std::string> canonical_folder(const fs::path& path) {
  auto canonical = real_path(path);
  if (!canonical) return std::unexpected(io_error_from_errno(canonical.error()).description);
  return *canonical;
}

std::expected<fs::path, std::string> authorize_workspace(std::string_view path,
                                                         const WorkspaceCandidates& known) {
  // `/` is the only separator here: a `\` is an ordinary name character on Linux.
  if (!path.starts_with('/') || path.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(std::string(kSelectInPicker));
  const fs::path asked{std::string(path)};

  bool is_default = same_path_components(asked, known.default_path);
  bool listed = is_default;
  if (!listed) {
    struct stat st {};
    // The default's canonical form is compared only when the default exists, since realpath fails
    // on a missing path.
    if (::stat(known.default_path.c_str(), &st) == 0)
      if (auto canonical = real_path(known.default_path)) listed = same_path_components(asked, *canonical);
  }
  if (!listed && known.picked) listed = same_path_components(asked, *known.picked);
  if (!listed) listed = config_names_recent_workspace(known.config_text, asked);
  if (!listed) return std::unexpected(std::string(kSelectInPicker));
  // The default is returned as given, without canonicalizing.
  if (is_default) return known.default_path;

  auto canonical = canonical_folder(asked);
  if (!canonical) return canonical;
  // A listed path reached through a link, say "/a/link" resolving to "/a/real", is refused instead
  // of opening the link's target.
  if (!same_path_components(*canonical, asked)) return std::unexpected(std::string(kPathChanged));
  return *canonical;
}

WorkspaceResult<fs::path> create_workspace_dir(const fs::path& path) {
  std::error_code ec;
  // An existing folder is not an error, so this also resolves folders that are already there.
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(workspace_error_from_errno(ec.value()));
  auto canonical = real_path(path);
  if (!canonical) return std::unexpected(workspace_error_from_errno(canonical.error()));
  return *canonical;
}

bool is_valid_workspace_name(std::string_view name) {
  // Rejects empty names, names ending in a dot, and leading or trailing white space.
  if (name.empty() || name.back() == '.') return false;
  if (trim_white_space(name).size() != name.size()) return false;
  std::size_t count = 0;
  for (std::size_t i = 0; i < name.size();) {
    const char32_t c = next_code_point(name, i);
    // Code points are counted, not bytes, so 120 is the most a name may hold.
    if (++count > 120) return false;
    // C0 controls, DEL and C1 controls are refused, along with the listed ASCII characters. Any
    // other code point passes, including U+FFFD from malformed bytes.
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (c < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

std::string workspace_name(const fs::path& root) {
  const std::string name = display_path(root.filename());
  if (!name.empty()) return name;
  const fs::path trimmed = root.parent_path();
  // For "/home/u/ws/" the filename is empty, so the parent "/home/u/ws" gives "ws". For "/" the
  // parent equals the root and the fallback is used.
  if (trimmed != root && !trimmed.filename().empty() && root.native().ends_with('/'))
    return display_path(trimmed.filename());
  return "workspace";
}

}  // namespace vusk
