// libFuzzer target for the page reader: any bytes must read without a crash, with every slice inside
// the text and the cards in file order. Built and run by tests/fuzz/fuzz-board-source (not by ctest).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vusk/board_source.hpp"

namespace {
bool inside(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const vusk::NormalizedText text = vusk::normalize_page_text(raw);
  const std::string_view page = text.view();
  if (page.find('\r') != std::string_view::npos) std::abort();
  const vusk::BoardSource source = vusk::parse_board_source(page);
  if (!inside(source.frontmatter, page) || !inside(source.preamble, page)) std::abort();
  if (!source.joined_intro && !inside(source.intro, page)) std::abort();
  std::size_t previous_last = 0;
  for (const auto& card : source.cards) {
    if (!inside(card.attrs, page) || !inside(card.body, page)) std::abort();
    if (card.firstLine > card.lastLine || card.firstLine <= previous_last) std::abort();
    if (card.unclosedEmpty && !card.body.empty()) std::abort();
    previous_last = card.lastLine;
  }
  return 0;
}
