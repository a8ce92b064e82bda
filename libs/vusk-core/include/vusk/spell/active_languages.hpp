#pragma once
// The active dictionary languages (the `spell_active` line of config.md; the first is the main language)
// and the dictionaries folder that holds the installed packs.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/spell/host.hpp"
#include "vusk/spell/packs.hpp"

namespace vusk::spell {

inline constexpr std::size_t kMaxActiveLanguages = 16;

// The list unchanged when it holds at most 16 valid, distinct ids; else "Lista de idiomas ativos inválida.".
std::expected<std::vector<std::string>, std::string> parse_active_languages(std::vector<std::string> ids);

// The stored list; ["pt-BR"] when config.md or its `spell_active` line is missing.
std::expected<std::vector<std::string>, std::string> read_active_languages(const SpellHost& host);
// Stores the list as a compact JSON array under the configuration lock.
std::expected<void, std::string> write_active_languages(const SpellHost& host, const std::vector<std::string>& ids);

// `dicionarios` beside the program when that folder exists (a link to a folder counts), else `dicionarios`
// in the configuration folder. Never created here.
std::expected<std::filesystem::path, std::string> dictionaries_dir(const SpellHost& host);

}  // namespace vusk::spell
