#pragma once
// The page reader: splits a page file into front matter, intro and card blocks without interpreting
// fields or attributes. Everything it returns borrows from the text it was given, so that text must
// outlive the result (only a joined intro is held by the result itself).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vusk {

struct CardSource {
  std::string_view attrs;  // what follows `card` on the opening line, leading whitespace removed
  std::string_view body;   // the lines between the opening and the closing line
  std::size_t firstLine = 0;
  std::size_t lastLine = 0;
  bool unclosedEmpty = false;  // the opening line was the last line of the text
};

struct BoardSource {
  std::string_view frontmatter;
  std::string_view intro;     // the intro region without its title heading, trimmed
  std::string_view preamble;  // the raw intro region, title heading included, untrimmed
  std::vector<CardSource> cards;
  // Owns `intro` when text stood on both sides of the title heading and the two parts had to be joined.
  std::shared_ptr<const std::string> joined_intro;
};

// Drops a leading byte order mark and turns CR LF and lone CR into LF. Returns `text` itself (no copy)
// when there is nothing to change.
class NormalizedText {
 public:
  explicit NormalizedText(std::string_view original) : original_(original) {}
  explicit NormalizedText(std::string changed) : changed_(std::move(changed)), is_changed_(true) {}
  std::string_view view() const { return is_changed_ ? std::string_view(changed_) : original_; }
  bool changed() const { return is_changed_; }

 private:
  std::string_view original_;
  std::string changed_;
  bool is_changed_ = false;
};
NormalizedText normalize_page_text(std::string_view text);

// Reads an already normalised text. Never fails: any byte sequence yields a result.
BoardSource parse_board_source(std::string_view text);

// Unicode White_Space at the start (end) of `s`: its length in bytes, or 0 when `s` does not begin
// (end) with one.
std::size_t whitespace_prefix_length(std::string_view s);
std::size_t whitespace_suffix_length(std::string_view s);

}  // namespace vusk
