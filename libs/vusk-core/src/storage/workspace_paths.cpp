/*
 * Path helpers for a workspace root: splitting paths into names, prefix and equality tests on
 * those names, a resolver that joins a workspace path to the root once the gate has placed it, and
 * a lossy UTF-8 rendering of raw path bytes for display. Only resolve_workspace_path touches the
 * file system, through WorkspaceGate; the other helpers work on text alone.
 */
#include "vusk/storage/workspace_paths.hpp"

#include <cerrno>
#include <vector>

#include "../utf8_scan.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

namespace fs = std::filesystem;

namespace {

// Names of a path split on '/', without empty pieces and without "."; an absolute path starts with "/".
std::vector<std::string_view> path_names(const std::string& text) {
  std::vector<std::string_view> names;
  std::string_view rest(text);
  // Example: "/a//./b/" gives "/", "a", "b", while a relative "a/b" gives "a", "b", so a relative
  // path never matches an absolute root.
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

}  // namespace

bool path_is_under(const fs::path& path, const fs::path& root) {
  const auto p = path_names(path.native());
  const auto r = path_names(root.native());
  // Whole names are compared, not characters: root "/w" holds "/w" and "/w/x" but not "/wx", whose
  // second name is "wx".
  if (r.size() > p.size()) return false;
  for (std::size_t i = 0; i < r.size(); ++i)
    if (p[i] != r[i]) return false;
  return true;
}

bool same_path_components(const fs::path& a, const fs::path& b) {
  // Identical text settles it at once; otherwise "a/./b" and "a//b" both count as "a/b".
  return a.native() == b.native() || path_names(a.native()) == path_names(b.native());
}

WorkspaceResult<fs::path> resolve_workspace_path(const fs::path& root, std::string_view path) {
  auto rel = workspace_relative(path);
  if (!rel) return std::unexpected(rel.error());
  fs::path joined = rel->empty() ? root : root / *rel;
  auto gate = WorkspaceGate::open(root);
  if (!gate) {
    // A missing root holds nothing that could lead out.
    if (gate.error().kind == WorkspaceError::Kind::NotFound) return joined;
    return std::unexpected(gate.error());
  }
  auto placed = gate->place(path, false);
  if (placed) return joined;
  const WorkspaceError& e = placed.error();
  // A missing folder on the way, or a file standing for one, is the operation's own failure later.
  if (e.kind == WorkspaceError::Kind::NotFound || (e.kind == WorkspaceError::Kind::Io && e.io.os_code == ENOTDIR))
    return joined;
  return std::unexpected(e);
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  std::size_t done = 0;
  while (auto fault = detail::find_utf8_fault(bytes, done)) {
    out.append(bytes.substr(done, fault->index - done));
    out.append("\xEF\xBF\xBD");
    // A fault with no length is a sequence cut off at the end, so one mark stands for the whole
    // rest and nothing follows it.
    if (!fault->length) return out;
    done = fault->index + *fault->length;
  }
  // With no fault at all, the input comes back whole without the piecewise copy.
  if (done == 0) return std::string(bytes);
  out.append(bytes.substr(done));
  return out;
}

std::string display_path(const fs::path& path) { return lossy_utf8(path.native()); }

}  // namespace vusk
