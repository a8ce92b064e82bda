#pragma once
// Character sets by their web labels ("latin1", "utf8", "shift_jis"...), decoded to UTF-8 as browsers do.
#include <optional>
#include <string>
#include <string_view>

namespace vusk {

// The canonical encoding name for a label ("windows-1252" for " Latin1 "), or nothing for an unknown label.
std::optional<std::string> encoding_for_label(std::string_view label);

// The encoding a byte-order mark names, and the mark's length; nothing without a mark.
std::optional<std::pair<std::string, std::size_t>> sniff_byte_order_mark(std::string_view bytes);

struct DecodedText {
  std::string text;       // UTF-8
  bool replaced = false;  // some malformed input became U+FFFD
};

// Replacing decode: malformed input becomes U+FFFD and is reported. An encoding the converters lack reads as
// UTF-8.
DecodedText decode_text(std::string_view bytes, std::string_view encoding);

// Strict decode: nothing when any input is malformed.
std::optional<std::string> decode_text_strict(std::string_view bytes, std::string_view encoding);

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace vusk
