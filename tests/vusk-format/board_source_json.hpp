/*
 * Builds the JSON record of a page the way the page reader reports it. The raw text is normalised
 * and parsed first, then each card is copied under the page reader's field names.
 */
#pragma once
// The reader's record as the JSON the page's reader gives (plus `preamble` when asked), for comparing.
#include <nlohmann/json.hpp>
#include <string_view>

#include "vusk/board_source.hpp"

inline nlohmann::json board_source_json(std::string_view raw, bool with_preamble) {
  const vusk::NormalizedText text = vusk::normalize_page_text(raw);
  const vusk::BoardSource source = vusk::parse_board_source(text.view());
  nlohmann::json cards = nlohmann::json::array();
  for (const auto& c : source.cards) {
    cards.push_back({{"attrs", c.attrs},
                     {"body", c.body},
                     {"firstLine", c.firstLine},
                     {"lastLine", c.lastLine},
                     {"unclosedEmpty", c.unclosedEmpty}});
  }
  nlohmann::json out = {{"frontmatter", source.frontmatter}, {"intro", source.intro}, {"cards", cards}};
  // The agreement test compares whole objects against the page reader's output, so any extra key
  // there would make every case fail.
  if (with_preamble) out["preamble"] = source.preamble;
  return out;
}
