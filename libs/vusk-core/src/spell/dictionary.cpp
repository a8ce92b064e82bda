/*
 * Loads a .aff/.dic dictionary pair into a nuspell::Dictionary. Each file is read whole under its
 * own size cap, and the encoding named on the affix file's SET line decodes both files to UTF-8.
 * Leading byte order marks are then stripped and every SET line rewritten. The two texts are fed
 * to nuspell through in-memory streams, and every failure, including nuspell's exceptions, comes
 * back as a dictionary error naming the id.
 */
#include "vusk/spell/dictionary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <spanstream>

#include "../utf8_scan.hpp"
#include "vusk/text_encoding.hpp"
#include "vusk/unique_fd.hpp"

namespace vusk::spell {
namespace {

bool is_ascii_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The words of one line, as runs of non-space bytes; only the first two matter here.
std::pair<std::string_view, std::string_view> first_two_words(std::string_view line) {
  // Each slot starts where the last run ended; a missing word stays an empty view, so "SET" alone
  // gives {"SET", ""}.
  std::string_view words[2];
  std::size_t i = 0;
  for (auto& w : words) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    w = line.substr(start, i - start);
  }
  return {words[0], words[1]};
}

// Calls `f` with each line, its start offset and its end offset. A false return stops the walk.
// The piece after the last '\n' is visited even when empty, so "A\n" gives "A" and then "".
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (!f(text.substr(start, end - start), start, end)) return;
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

// Strips every consecutive leading mark, not only the first, so two stacked marks both go.
void drop_leading_bom(std::string& text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t n = 0;
  while (text.compare(n, kBom.size(), kBom) == 0) n += kBom.size();
  text.erase(0, n);
}

// The checker reads the SET line itself and would decode the text a second time (and takes Latin-1 when
// there is none). The text is already UTF-8, so every SET line is made to say so.
std::string affix_text_for_checker(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool declared = false;
  // A SET line is replaced whole, so "SET ISO8859-1\nTRY abc" becomes "SET UTF-8\nTRY abc".
  for_each_line(text, [&](std::string_view line, std::size_t, std::size_t end) {
    if (first_two_words(line).first == "SET") {
      out += "SET UTF-8";
      declared = true;
    } else {
      out += line;
    }
    // A newline is added back only where the input had one, so a trailing newline is kept and none
    // is invented.
    if (end < text.size()) out += '\n';
    return true;
  });
  // When no SET line is found, one is placed first so the checker still reads the text as UTF-8.
  if (!declared) out.insert(0, "SET UTF-8\n");
  return out;
}

}  // namespace

// Reads a regular file of at most `limit` bytes. The buffer holds one byte more than the limit, so
// a read that fills it proves the file is too large, even when it grew after fstat.
WorkspaceResult<std::string> read_file_limited(const std::filesystem::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps a FIFO from holding the load until a writer appears; it is refused just below.
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::unexpected(workspace_error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(workspace_error_from_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(WorkspaceError::invalid_path(path.string()));
  std::string out;
  // Starts at file size plus one, so end of file shows up without a resize. When st_size is 0, as
  // for files whose size the system does not report, it starts at 64 KiB. E.g. with limit 10 and a
  // 4-byte file, the buffer is 5 bytes and the second read returns 0.
  out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(
      limit + 1, st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) + 1 : 65536)));
  std::size_t have = 0;
  for (;;) {
    if (have == out.size()) {
      // A full buffer of limit+1 bytes ends the reading. E.g. with limit 10 and a 20-byte file, 11
      // bytes are read, `have` is 11, and the loop breaks.
      if (have > limit) break;
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, out.size() * 2)));
    }
    ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(workspace_error_from_errno(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  // An oversized file is an error, never cut to the limit.
  if (have > limit) return std::unexpected(WorkspaceError::too_large(path.string()));
  out.resize(have);
  return out;
}

WorkspaceError dictionary_error(std::string_view id, std::string_view reason) {
  return WorkspaceError::of_io(
      invalid_data_error("Dicionário " + std::string(id) + ": " + std::string(reason)));
}

WorkspaceResult<std::string> declared_encoding(std::string_view id, std::string_view affix) {
  // Skips one leading byte order mark, so that a SET on the first line is still found.
  if (affix.starts_with("\xEF\xBB\xBF")) affix.remove_prefix(3);
  std::string_view label;
  for_each_line(affix, [&](std::string_view line, std::size_t, std::size_t) {
    auto [first, second] = first_two_words(line);
    // The first SET line carrying a label decides. A bare "SET" is passed over, and later SET
    // lines are ignored.
    if (first == "SET" && !second.empty()) {
      label = second;
      return false;
    }
    return true;
  });
  // With no SET line the files are taken to be UTF-8.
  if (label.empty()) return std::string("UTF-8");
  auto encoding = vusk::encoding_for_label(label);
  if (!encoding) return std::unexpected(dictionary_error(id, "codificação desconhecida"));
  return std::string(*encoding);
}

WorkspaceResult<std::string> decode_with_encoding(std::string_view id, std::string_view encoding,
                                                  std::string bytes) {
  // UTF-8 input is checked and then returned unchanged, without being decoded again.
  if (encoding == "UTF-8") {
    if (detail::find_utf8_fault(bytes))
      return std::unexpected(dictionary_error(id, "o conteúdo não confere com a codificação declarada"));
    return bytes;
  }
  auto text = decode_text_strict(bytes, encoding);
  if (!text) return std::unexpected(dictionary_error(id, "o conteúdo não confere com a codificação declarada"));
  return std::move(*text);
}

WorkspaceResult<nuspell::Dictionary> read_dictionary_pair(const std::filesystem::path& folder, std::string_view id) {
  // Both files are read before any decoding, each under its own cap.
  auto affix = read_file_limited(folder / (std::string(id) + ".aff"), kAffixFileCap);
  if (!affix) return std::unexpected(affix.error());
  auto words = read_file_limited(folder / (std::string(id) + ".dic"), kWordListCap);
  if (!words) return std::unexpected(words.error());

  // The affix file's declaration also decides how the word list is decoded.
  auto encoding = declared_encoding(id, *affix);
  if (!encoding) return std::unexpected(encoding.error());
  auto affix_text = decode_with_encoding(id, *encoding, std::move(*affix));
  if (!affix_text) return std::unexpected(affix_text.error());
  auto word_text = decode_with_encoding(id, *encoding, std::move(*words));
  if (!word_text) return std::unexpected(word_text.error());
  // Marks are dropped only after decoding, because before decoding their bytes depend on the
  // encoding.
  drop_leading_bom(*affix_text);
  drop_leading_bom(*word_text);

  // The rewritten copy matches the UTF-8 text that nuspell is given.
  std::string checker_affix = affix_text_for_checker(*affix_text);
  std::ispanstream aff_in(std::span<const char>(checker_affix.data(), checker_affix.size()));
  std::ispanstream dic_in(std::span<const char>(word_text->data(), word_text->size()));
  nuspell::Dictionary dictionary;
  try {
    // nuspell reports a malformed file by throwing, and its message becomes the dictionary error's
    // reason.
    dictionary.load_aff_dic(aff_in, dic_in);
  } catch (const std::exception& e) {
    return std::unexpected(dictionary_error(id, e.what()));
  }
  return dictionary;
}

}  // namespace vusk::spell
