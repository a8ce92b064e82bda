#pragma once
// The content-addressed media store under .vusk/media/: storing bytes once, reading audio, listing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_gate.hpp"

namespace vusk {

inline constexpr std::uint64_t kMediaLimit = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t kAudioLimit = 25'165'824;  // 24 MiB
inline constexpr const char* kMediaCorrupted = "Uma mídia do código chegou corrompida.";

// Stores the bytes under their reference and gives it. Content already in the store is never rewritten;
// a folder or other non-file standing at the path is not taken for it. Refusals: InvalidPath(extension),
// TooLarge("mídia"), Io(kMediaCorrupted) when `expected` is given and differs.
WorkspaceResult<std::string> store_media(const std::filesystem::path& root, std::span<const std::uint8_t> bytes,
                                         std::string_view extension, const std::optional<std::string>& expected);

// The bytes of a stored audio file (mp3, wav, m4a, aac, ogg, oga, opus, webm, flac), at most 24 MiB, never
// reading past the cap. InvalidPath("referência de áudio") for anything else, TooLarge("áudio") above it.
WorkspaceResult<std::vector<std::uint8_t>> read_stored_audio(const std::filesystem::path& root,
                                                             std::string_view reference);
// The two steps of read_stored_audio: the stored file opened and checked (the same refusals; a file whose
// size is over the cap is refused here), then its bytes read.
WorkspaceResult<OpenedFile> open_stored_audio(const std::filesystem::path& root, std::string_view reference);
WorkspaceResult<std::vector<std::uint8_t>> read_opened_audio(const OpenedFile& file);

// The references of the well-named files in their own two-digit folders, by folder then file name.
WorkspaceResult<std::vector<std::string>> list_stored_media(const std::filesystem::path& root);

}  // namespace vusk
