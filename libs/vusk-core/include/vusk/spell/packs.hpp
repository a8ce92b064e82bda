#pragma once
// Installed dictionary packs: one folder per pack id in the dictionaries folder, holding <id>.aff, <id>.dic,
// LICENSE and the manifest pacote.json. Installs and removals work in dot-named temporary folders inside the
// store, so a listing never sees a half-made pack.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vusk::spell {

// A pack id: 1 to 32 bytes of ASCII letters, digits and '-', compared byte for byte.
bool is_valid_pack_id(std::string_view id);

// A catalogue entry, and the manifest of an installed pack.
struct Pack {
  std::string id;
  std::string nome;
  std::string versao;
  std::string url;
  std::string sha256;
  std::uint64_t tamanho = 0;
  std::string licenca;
  bool operator==(const Pack&) const = default;
};
nlohmann::ordered_json to_json(const Pack& pack);

struct InstalledPackage {
  std::string id;
  std::optional<Pack> pacote;  // none when pacote.json is missing, unreadable or names another pack
  bool operator==(const InstalledPackage&) const = default;
};

struct InstalledPackages {
  std::vector<InstalledPackage> packages;  // sorted by id, byte order
  std::vector<std::string> active;
};
nlohmann::ordered_json to_json(const InstalledPackages& installed);

inline constexpr std::size_t kManifestReadCap = 16'384;

// pacote.json as written: pretty-printed, keys in record order, no final line break.
std::string pack_manifest_text(const Pack& pack);
// A manifest from its text: one object with the seven keys exactly once each (others ignored), nothing but
// blanks after it, no byte-order mark. None otherwise.
std::optional<Pack> parse_pack_manifest(std::string_view text);
// Writes the manifest into a file just created (its previous content replaced); the system's text on failure.
std::expected<void, std::string> write_pack_manifest(const std::filesystem::path& file, const Pack& pack);

// The packs of the store, sorted by id; a missing store lists nothing.
std::expected<std::vector<InstalledPackage>, std::string> list_installed_packs(const std::filesystem::path& store);

// false when nothing is at `dir`, true for a real folder, "Caminho do pacote inválido." for anything else.
std::expected<bool, std::string> pack_dir_exists(const std::filesystem::path& dir);

// A new folder ".tmp" + 6 random letters and digits inside the store.
std::expected<std::filesystem::path, std::string> make_pack_temp_dir(const std::filesystem::path& store);

}  // namespace vusk::spell
