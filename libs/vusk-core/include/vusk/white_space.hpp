#pragma once
// Unicode White_Space over UTF-8 text.
#include <string_view>

namespace vusk {

bool is_white_space(char32_t c);
// The text without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace vusk
