/*
 * Keeps the list of active spell-check language ids as a JSON array in the config file's front
 * matter, and finds the folder that holds the dictionaries. Reading falls back to "pt-BR" when no
 * value is stored. Writing does its read, change and write while holding the config lock.
 */
#include "vusk/spell/active_languages.hpp"

#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "vusk/storage/config_file.hpp"
#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {
namespace {

constexpr std::string_view kInvalidList = "Lista de idiomas ativos inválida.";

// `host.program_dir` overrides the lookup. Otherwise the folder comes from the /proc/self/exe
// link, which resolves to the running executable on Linux.
std::expected<std::filesystem::path, std::string> program_folder(const SpellHost& host) {
  if (host.program_dir) return *host.program_dir;
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(io_error_from_errno(ec.value()).description);
  return exe.parent_path();
}

}  // namespace

// Rejects a list longer than kMaxActiveLanguages, any invalid pack id, or any id given twice. An
// accepted list keeps its order, e.g. {"en-US", "pt-BR"} comes back unchanged.
std::expected<std::vector<std::string>, std::string> parse_active_languages(std::vector<std::string> ids) {
  if (ids.size() > kMaxActiveLanguages) return std::unexpected(std::string(kInvalidList));
  std::set<std::string_view> seen;
  for (const auto& id : ids)
    if (!is_valid_pack_id(id) || !seen.insert(id).second) return std::unexpected(std::string(kInvalidList));
  return ids;
}

std::expected<std::vector<std::string>, std::string> read_active_languages(const SpellHost& host) {
  auto text = read_config_md(host.config_dir);
  if (!text) return std::unexpected(text.error());
  auto value = front_matter_value(*text);
  // A config with no stored value means the default single language, not an error.
  if (!value) return std::vector<std::string>{"pt-BR"};
  std::vector<std::string> ids;
  try {
    ids = nlohmann::json::parse(*value).get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return parse_active_languages(std::move(ids));
}

std::expected<void, std::string> write_active_languages(const SpellHost& host,
                                                        const std::vector<std::string>& ids) {
  // The lock spans the read and the write, so two writers cannot each rewrite the file from a
  // stale copy.
  auto lock = config_lock();
  if (!lock) return std::unexpected(lock.error());
  auto text = read_config_md(host.config_dir);
  if (!text) return std::unexpected(text.error());
  // The ids are stored as given; they are not checked here the way reading checks them.
  std::string value = nlohmann::json(ids).dump();
  auto written = write_config_md(host.config_dir, upsert_config_key(*text, value));
  if (!written) return std::unexpected(written.error());
  return {};
}

std::expected<std::filesystem::path, std::string> dictionaries_dir(const SpellHost& host) {
  auto program = program_folder(host);
  if (!program) return std::unexpected(program.error());
  std::error_code ec;
  auto beside = *program / "dicionarios";
  // A "dicionarios" folder beside the executable wins. When the check fails or errs (`ec` is set,
  // so it yields false), the config folder's one is used.
  if (std::filesystem::is_directory(beside, ec)) return beside;
  return host.config_dir / "dicionarios";
}

}  // namespace vusk::spell
