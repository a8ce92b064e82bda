/*
 * Keeps the user's personal word list, a workspace text file in which each "- word" line adds one
 * word. personal_words turns the text into a set of lowercase words in NFC form, and
 * load_personal_dictionary reads the file within a size cap. add_personal_word holds the personal
 * lock and the engine's data write guard, in that order, while it rereads the file, appends a line
 * and updates the engine's in-memory word set.
 */
#include "vusk/spell/personal.hpp"

#include "vusk/storage/atomic_write.hpp"
#include "vusk/spell/runtime.hpp"
#include "vusk/spell/words.hpp"
#include "vusk/storage/workspace_read.hpp"

namespace vusk::spell {

// Each line starting with "- " is composed to NFC, trimmed, checked by is_single_word and stored
// lowercase; "- Olá\r\n" gives "olá", and any other line is ignored.
std::set<std::string> personal_words(std::string_view text) {
  std::set<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, end - start);
    // A carriage return is stripped only when a newline follows it, so CRLF files read like LF
    // files.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("- "))
      if (auto word = is_single_word(composed_text(line.substr(2)))) words.insert(lower_case_word(*word));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return words;
}

WorkspaceResult<PersonalDictionary> load_personal_dictionary(const std::filesystem::path& root) {
  auto stat = stat_workspace_path(root, kPersonalFile);
  if (!stat) return std::unexpected(stat.error());
  // A missing file gives an empty dictionary instead of an error.
  if (!*stat) return PersonalDictionary{};
  // Checking the size from metadata first avoids reading a file that is already too large.
  if ((*stat)->size > kPersonalFileCap) return std::unexpected(WorkspaceError::too_large(std::string(kPersonalFile)));
  auto text = read_workspace_text(root, kPersonalFile);
  if (!text) return std::unexpected(text.error());
  // The size is judged again by what was read: the file may have grown since its metadata was taken.
  if (text->size() > kPersonalFileCap) return std::unexpected(WorkspaceError::too_large(std::string(kPersonalFile)));
  PersonalDictionary out;
  out.words = personal_words(*text);
  out.text = std::move(*text);
  return out;
}

// Returns false when the word is already listed, compared in lowercase, and true when a new line
// was written.
std::expected<bool, std::string> add_personal_word(const SpellRecord& record, SpellLock& personal_lock,
                                                   std::string_view word) {
  auto outcome = record.outcome();
  // No outcome yet means the engine is still loading.
  if (!outcome) return std::unexpected(std::string("O corretor está carregando."));
  if (auto* failure = std::get_if<std::string>(&*outcome)) return std::unexpected(*failure);
  auto& engine = *std::get<std::shared_ptr<SpellEngine>>(*outcome);

  auto hold = personal_lock.lock();
  if (!hold) return std::unexpected(hold.error());
  auto data = engine.data.write();
  if (!data) return std::unexpected(data.error());

  auto trimmed = is_single_word(composed_text(word));
  if (!trimmed)
    return std::unexpected(fmt_workspace_error(
        WorkspaceError::of_io(io_error(IoErrorKind::InvalidInput, "Digite uma única palavra."))));

  // The file is reread under the lock, so edits made to it outside this code are kept when the
  // line is appended.
  auto file = load_personal_dictionary((*data)->root);
  if (!file) return std::unexpected(fmt_workspace_error(file.error()));
  std::string key = lower_case_word(*trimmed);
  if (file->words.contains(key)) {
    (*data)->personal = std::move(file->words);
    return false;
  }

  // An empty or missing file starts from kPersonalTemplate; a last line without a newline gets one
  // before "- word" is appended.
  std::string text = file->text.empty() ? std::string(kPersonalTemplate) : std::move(file->text);
  if (!text.ends_with('\n')) text += '\n';
  text += "- ";
  text += *trimmed;
  text += '\n';
  // The cap applies to the whole new text before anything is written, so a full file is never made
  // larger.
  if (text.size() > kPersonalFileCap)
    return std::unexpected(fmt_workspace_error(WorkspaceError::too_large(std::string(kPersonalFile))));
  auto written = write_workspace_text((*data)->root, kPersonalFile, text);
  if (!written) return std::unexpected(fmt_workspace_error(written.error()));

  file->words.insert(std::move(key));
  (*data)->personal = std::move(file->words);
  return true;
}

}  // namespace vusk::spell
