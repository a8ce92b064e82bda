#pragma once
// Reading one installed Hunspell pair (<id>.aff and <id>.dic in a pack folder) within fixed limits, decoded
// strictly by the encoding the affix file declares, into one dictionary of the checker.
#include <cstdint>
#include <filesystem>
#include <nuspell/dictionary.hxx>
#include <string>
#include <string_view>

#include "vusk/storage/workspace_error.hpp"

namespace vusk::spell {

inline constexpr std::uint64_t kAffixFileCap = 4'194'304;
inline constexpr std::uint64_t kWordListCap = 33'554'432;

// The whole content of a regular file, judged by what is read: TooLarge (the full path) past `limit`,
// InvalidPath (the full path) for a folder or anything that is not a regular file (a FIFO never blocks).
WorkspaceResult<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit);

// Io(invalid data) "Dicionário <id>: <reason>".
WorkspaceError dictionary_error(std::string_view id, std::string_view reason);

// The encoding named by the first "SET <label>" line of the affix bytes (a leading BOM skipped), UTF-8 when
// there is none; the reason "codificação desconhecida" for a label the encoding table does not know.
WorkspaceResult<std::string> declared_encoding(std::string_view id, std::string_view affix_bytes);

// UTF-8 text, or the reason "o conteúdo não confere com a codificação declarada". Bytes already in UTF-8
// are checked and given back as they are, not copied (a word list is several megabytes).
WorkspaceResult<std::string> decode_with_encoding(std::string_view id, std::string_view encoding,
                                                  std::string bytes);

// `folder`/<id>.aff (4 MiB) and `folder`/<id>.dic (32 MiB), parsed.
WorkspaceResult<nuspell::Dictionary> read_dictionary_pair(const std::filesystem::path& folder, std::string_view id);

}  // namespace vusk::spell
