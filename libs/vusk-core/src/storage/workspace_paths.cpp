#include "vusk/storage/workspace_paths.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../utf8_scan.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

// Names of a path split on '/', without empty pieces and without "."; an absolute path starts with "/".
std::vector<std::string_view> path_names(const std::string& text) {
  std::vector<std::string_view> names;
  std::string_view rest(text);
  if (!rest.empty() && rest.front() == '/') names.emplace_back("/");
  while (!rest.empty()) {
    const auto cut = rest.find('/');
    const std::string_view piece = rest.substr(0, cut);
    if (!piece.empty() && piece != ".") names.push_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return names;
}

std::expected<fs::path, int> real_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(p.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

// Where the kernel would land when creating `p`: every existing link on the way is followed, missing
// names are kept as they are. Used to judge a dangling link by its target.
std::expected<fs::path, int> landing_place(const fs::path& p, int depth) {
  if (depth > 40) return std::unexpected(ELOOP);
  fs::path current("/");
  bool missing = false;
  for (const auto& name : path_names(p.native())) {
    if (name == "/") continue;
    if (name == "..") {
      current = current.parent_path();
      continue;
    }
    fs::path next = current / std::string(name);
    if (missing) {
      current = std::move(next);
      continue;
    }
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) {
      missing = true;
      current = std::move(next);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(PATH_MAX, '\0');
      const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(errno);
      target.resize(static_cast<std::size_t>(n));
      fs::path base = target.starts_with('/') ? fs::path(target) : current / target;
      auto landed = landing_place(base, depth + 1);
      if (!landed) return landed;
      current = std::move(*landed);
      continue;
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace

bool path_is_under(const fs::path& path, const fs::path& root) {
  const auto p = path_names(path.native());
  const auto r = path_names(root.native());
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return false;
  return true;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || path_names(a.native()) == path_names(b.native());
}

WorkspaceResult<fs::path> resolve_workspace_path(const fs::path& root, std::string_view path) {
  const auto refuse = [&] { return std::unexpected(WorkspaceError::invalid_path(std::string(path))); };
  if (path.find('\0') != std::string_view::npos) return refuse();
  std::string text(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.starts_with('/')) return refuse();

  fs::path joined = root;
  std::string_view rest(text);
  while (true) {
    const auto cut = rest.find('/');
    const std::string_view piece = rest.substr(0, cut);
    if (piece == "..") return refuse();
    if (piece.find(':') != std::string_view::npos) return refuse();
    if (!piece.empty() && piece != ".") joined /= std::string(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }

  // Containment: judge the nearest existing ancestor by its real place. A dangling link among the missing
  // names is judged by its target, so that creating through it can never land outside the root.
  fs::path candidate = joined;
  while (true) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0) {
      auto canonical = real_path(candidate);
      if (!canonical) return std::unexpected(workspace_error_from_errno(canonical.error()));
      if (!path_is_under(*canonical, root)) return refuse();
      break;
    }
    if (::lstat(candidate.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      auto landed = landing_place(candidate, 0);
      if (!landed) return std::unexpected(workspace_error_from_errno(landed.error()));
      if (!path_is_under(*landed, root)) return refuse();
    }
    if (!candidate.has_relative_path()) break;
    fs::path shorter = candidate.parent_path();
    if (shorter == candidate || !path_is_under(shorter, root)) break;
    candidate = std::move(shorter);
  }

  // Guard: everything below the root must be plain names.
  const auto all = path_names(joined.native());
  const auto base = path_names(root.native());
  for (std::size_t i = base.size(); i < all.size(); ++i)
    if (all[i] == "/" || all[i] == "..") return refuse();
  return joined;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t done = 0;
  while (auto fault = detail::find_utf8_fault(bytes, done)) {
    out.append(bytes.substr(done, fault->index - done));
    out.append("\xEF\xBF\xBD");
    if (!fault->length) return out;
    done = fault->index + *fault->length;
  }
  if (done == 0) return std::string(bytes);
  out.append(bytes.substr(done));
  return out;
}

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace vusk
