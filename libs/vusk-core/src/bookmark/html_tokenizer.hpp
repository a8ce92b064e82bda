#pragma once
// An HTML tokenizer after the web's tokenization rules, with no tree builder: every start tag, end tag and run
// of character data goes to a sink, and the sink picks the text mode that follows a start tag. Time is linear
// in the input whatever its nesting, since nothing is kept per open element.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vusk::html {

enum class TextMode { Data, RcData, RawText, ScriptData };

struct Tag {
  std::string name;  // ASCII lower case
  std::vector<std::pair<std::string, std::string>> attributes;  // first of each name, values decoded
  bool self_closing = false;

  const std::string* attribute(std::string_view name) const;
};

class Sink {
 public:
  virtual ~Sink() = default;
  // The mode for the text after this start tag, up to its end tag.
  virtual TextMode start_tag(const Tag& tag) = 0;
  virtual void end_tag(const Tag& tag) = 0;
  // Character data with references decoded, in one or more pieces.
  virtual void text(std::string_view data) = 0;
  // True once nothing later in the input can matter: the rest is not read.
  virtual bool done() const { return false; }
};

void tokenize(std::string_view input, Sink& sink);

}  // namespace vusk::html
