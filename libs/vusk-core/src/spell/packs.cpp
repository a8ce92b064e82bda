/*
 * Handles pack metadata in the dictionary store: validating ids, JSON views of packs and of the
 * installed list, writing and strictly parsing the pacote.json manifest, listing the installed
 * packs, and folder checks used during installation. list_installed_packs puts the helpers
 * together: it keeps folders whose name is a valid id and that hold a regular .aff/.dic pair, then
 * reads a capped head of pacote.json and attaches the manifest only if it parses and names the
 * same id. pack_manifest_text writes the same seven keys that parse_pack_manifest demands. Staging
 * folders start with ".tmp", which is_valid_pack_id rejects, so they never appear in the listing.
 */
#include "vusk/spell/packs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/unique_fd.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {
namespace {

std::string os_text(int err) { return io_error_from_errno(err).description; }

// Emits one string as a compact JSON literal without ASCII escaping; invalid UTF-8 is replaced
// instead of making dump throw.
std::string json_text(const std::string& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// stat follows links, so a link to a regular file also counts.
bool names_regular_file(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// At most `cap` bytes of a regular file; none when it cannot be opened or is something else.
std::optional<std::string> read_head(const std::filesystem::path& p, std::size_t cap) {
  // O_NONBLOCK keeps the open of a FIFO from hanging; the fstat check that follows then refuses
  // anything that is not a regular file.
  unique_fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The buffer is sized to cap up front and shrunk afterwards. A 100-byte file read with cap 64
  // returns its first 64 bytes, and the manifest parser then rejects the cut-off JSON.
  std::string out(cap, '\0');
  std::size_t have = 0;
  while (have < cap) {
    ssize_t n = ::read(fd.get(), out.data() + have, cap - have);
    // A read interrupted by a signal is retried instead of being taken as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

// The order matches the strings table in parse_pack_manifest, where index 5, tamanho, is the only
// number.
constexpr std::array<std::string_view, 7> kManifestKeys = {"id",     "nome",     "versao", "url",
                                                           "sha256", "tamanho", "licenca"};

}  // namespace

// Allows 1 to 32 ASCII letters, digits or '-', so an id has no '/' or '.' and can be used as a
// single path component; "." and ".." fail too.
bool is_valid_pack_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// ordered_json keeps the keys in the order written here.
nlohmann::ordered_json to_json(const Pack& p) {
  return {{"id", p.id},         {"nome", p.nome},       {"versao", p.versao},  {"url", p.url},
          {"sha256", p.sha256}, {"tamanho", p.tamanho}, {"licenca", p.licenca}};
}

nlohmann::ordered_json to_json(const InstalledPackages& installed) {
  nlohmann::ordered_json packages = nlohmann::ordered_json::array();
  for (const auto& p : installed.packages)
    packages.push_back(
        {{"id", p.id}, {"pacote", p.pacote ? to_json(*p.pacote) : nlohmann::ordered_json(nullptr)}});
  return {{"packages", std::move(packages)}, {"active", installed.active}};
}

// Built by hand so that the key order and layout stay fixed; tamanho is written as a plain decimal
// number.
std::string pack_manifest_text(const Pack& p) {
  std::string out = "{\n";
  out += "  \"id\": " + json_text(p.id) + ",\n";
  out += "  \"nome\": " + json_text(p.nome) + ",\n";
  out += "  \"versao\": " + json_text(p.versao) + ",\n";
  out += "  \"url\": " + json_text(p.url) + ",\n";
  out += "  \"sha256\": " + json_text(p.sha256) + ",\n";
  out += "  \"tamanho\": " + std::to_string(p.tamanho) + ",\n";
  out += "  \"licenca\": " + json_text(p.licenca) + "\n";
  out += "}";
  return out;
}

std::optional<Pack> parse_pack_manifest(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;  // the reader would skip it silently
  bool repeated = false;
  std::vector<std::string> seen;
  // Runs for each parse event. A known key seen twice at the top level (depth 1) sets repeated,
  // because the parsed object would keep only one of the values; unknown keys may repeat freely.
  auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (std::find(kManifestKeys.begin(), kManifestKeys.end(), key) != kManifestKeys.end()) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) repeated = true;
        seen.push_back(key);
      }
    }
    return true;
  };
  // With exceptions off, malformed input gives a discarded value instead of throwing.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), watch_keys, /*allow_exceptions=*/false);
  if (j.is_discarded() || repeated || !j.is_object()) return std::nullopt;
  Pack p;
  // nullptr marks the tamanho slot, which is read as a number instead of a string.
  std::string* strings[] = {&p.id, &p.nome, &p.versao, &p.url, &p.sha256, nullptr, &p.licenca};
  for (std::size_t i = 0; i < kManifestKeys.size(); ++i) {
    auto it = j.find(std::string(kManifestKeys[i]));
    // Each of the seven keys must be present; one missing key rejects the whole manifest.
    if (it == j.end()) return std::nullopt;
    if (strings[i] == nullptr) {
      // An unsigned or non-negative integer is accepted and a float is not: "tamanho": 12 gives
      // 12, while -1 or 1.5 rejects the manifest.
      if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0))
        return std::nullopt;
      p.tamanho = it->get<std::uint64_t>();
    } else {
      if (!it->is_string()) return std::nullopt;
      *strings[i] = it->get<std::string>();
    }
  }
  return p;
}

// Writes in place rather than through a temporary file; the caller writes into a staging folder
// that is published later by rename.
std::expected<void, std::string> write_pack_manifest(const std::filesystem::path& file, const Pack& pack) {
  unique_fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return std::unexpected(os_text(errno));
  std::string text = pack_manifest_text(pack);
  if (auto w = write_all(fd.get(), as_bytes_span(text)); !w) return std::unexpected(w.error().description);
  if (::fsync(fd.get()) != 0) return std::unexpected(os_text(errno));
  return {};
}

std::expected<std::vector<InstalledPackage>, std::string> list_installed_packs(const std::filesystem::path& store) {
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(store.c_str()));
  if (!dir) {
    // A store that does not exist yet simply has no packs.
    if (errno == ENOENT) return std::vector<InstalledPackage>{};
    return std::unexpected(os_text(errno));
  }
  std::vector<InstalledPackage> out;
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell the two
    // apart.
    errno = 0;
    dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(os_text(errno));
      break;
    }
    std::string name = entry->d_name;
    if (!is_valid_pack_id(name)) continue;  // also skips ".", ".." and the temporary folders
    auto folder = store / name;
    struct stat st {};
    // lstat does not follow links, so a link in the store fails the directory check below and is
    // skipped.
    if (::lstat(folder.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // removed while listing
      return std::unexpected(os_text(errno));
    }
    if (!S_ISDIR(st.st_mode)) continue;
    if (!names_regular_file(folder / (name + ".aff")) || !names_regular_file(folder / (name + ".dic"))) continue;
    InstalledPackage package{name, std::nullopt};
    if (auto head = read_head(folder / "pacote.json", kManifestReadCap))
      if (auto manifest = parse_pack_manifest(*head); manifest && manifest->id == name) package.pacote = *manifest;
    out.push_back(std::move(package));
  }
  // readdir order is not specified, so the list is sorted by id.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return out;
}

// True for a real folder and false when nothing is there; a file or link at the path is an error.
std::expected<bool, std::string> pack_dir_exists(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(os_text(errno));
  }
  if (S_ISDIR(st.st_mode)) return true;
  return std::unexpected(std::string("Caminho do pacote inválido."));
}

// mkdir creates the folder only if the name is free, so each attempt either claims a new folder or
// retries on EEXIST. After 64 collisions the EEXIST text is returned.
std::expected<std::filesystem::path, std::string> make_pack_temp_dir(const std::filesystem::path& store) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    auto dir = store / random_temp_name(".tmp");
    if (::mkdir(dir.c_str(), 0755) == 0) return dir;
    if (errno != EEXIST) return std::unexpected(os_text(errno));
  }
  return std::unexpected(os_text(EEXIST));
}

}  // namespace vusk::spell
