#pragma once
// Character encodings of dictionary files, named and decoded as the WHATWG Encoding Standard does.
#include <optional>
#include <string>
#include <string_view>

namespace vusk::spell {

// The canonical name of the encoding a label names ("ISO8859-1" gives "windows-1252"), or none.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes to UTF-8 without byte-order-mark sniffing and without replacement characters: none as soon as the
// bytes hold a sequence the encoding's decoder calls malformed.
std::optional<std::string> decode_strict(std::string_view encoding, std::string_view bytes);

}  // namespace vusk::spell
