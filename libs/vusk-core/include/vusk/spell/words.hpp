#pragma once
// The word rules shared by checks, suggestions and the personal dictionary. Tokens are UTF-8 text; lengths
// are counted in bytes.
#include <optional>
#include <string>
#include <string_view>

namespace vusk::spell {

// Longest token ever looked up in a dictionary, and longest personal word.
inline constexpr std::size_t kMaxWordBytes = 360;

bool has_upper_case_char(std::string_view token);
bool has_lower_case_char(std::string_view token);

// Full Unicode lower-casing (root locale).
std::string lower_case_word(std::string_view token);

// True when the token counts as correct without asking a dictionary: empty or longer than 360 bytes, one
// character, an address, a number, a colour or hexadecimal code, an acronym.
bool is_correct_without_dictionary(std::string_view token);

// The text in Unicode's composed form (NFC): a letter typed with a combining mark becomes the one letter the
// dictionaries hold. Malformed UTF-8 is returned as it is.
std::string composed_text(std::string_view text);

// One word of a human language, trimmed of white space: letters at both ends, letters, apostrophes and
// hyphens inside, 1 to 360 bytes. None otherwise.
std::optional<std::string> is_single_word(std::string_view text);

}  // namespace vusk::spell
