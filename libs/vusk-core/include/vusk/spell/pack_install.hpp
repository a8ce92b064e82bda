#pragma once
// Turning a downloaded pack archive (held in memory, already checked against its catalogue entry) into an
// installed pack folder: only the four permitted files are unpacked, into a staging folder inside the store;
// the pair must load; the manifest comes from the catalogue; the installed copy is replaced by folder moves
// with a way back when the replacement fails.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "vusk/spell/packs.hpp"

namespace vusk::spell {

inline constexpr std::size_t kMaxPackArchiveEntries = 12;
inline constexpr std::uint64_t kLicenseFileCap = 1'048'576;
inline constexpr std::uint64_t kManifestFileCap = 16'384;

std::expected<void, std::string> install_pack_zip(const std::filesystem::path& store, const Pack& pack,
                                                  std::span<const std::uint8_t> archive);

}  // namespace vusk::spell
