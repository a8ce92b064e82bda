#pragma once
// Media references: "media:" + the 64 lower-case hex digits of the content's SHA-256 + "." + an extension of
// 1 to 8 of [a-z0-9], stored at .vusk/media/<first two digits>/<digits>.<extension>.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace vusk {

// media:[a-f0-9]{64}\.[a-z0-9]{1,8}\b, compiled once for the process. RE2's \b is ASCII; the scanners below
// add the Unicode rule that a letter, mark, digit or connector right after the extension also ends a word.
const re2::RE2& media_reference_pattern();

// The store path of a text that is exactly one reference, else none.
std::optional<std::string> media_path(std::string_view text);

// Every reference inside the text, in order, repeats kept. Invalid UTF-8 reads as replacement characters.
std::vector<std::string> media_references(std::string_view text);

// The same scan over a text that arrives in pieces (a large file read in chunks): the matches are exactly
// those of the whole text, whatever the piece boundaries.
class MediaReferenceScanner {
 public:
  explicit MediaReferenceScanner(std::vector<std::string>& out) : out_(out) {}
  void feed(std::string_view piece);
  void finish();

 private:
  std::vector<std::string>& out_;
  std::string pending_;
};

}  // namespace vusk
