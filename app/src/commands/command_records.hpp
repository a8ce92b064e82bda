#pragma once
// The records some commands take as arguments, read field by field from the call's JSON. Unknown keys are
// ignored; a field of the wrong JSON type fails the argument, naming the field and the types, never the value.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "vusk/block_search.hpp"
#include "vusk/graph/graph.hpp"
#include "vusk/page_export.hpp"

namespace vusk {

// A pre-signed address and the backup password, for one job only: never stored, logged or echoed.
struct CloudRequest {
  std::string url;
  std::string password;
};

// One entry of a page archive: its name and exactly one of the text or a workspace file to copy.
using ExportEntry = PageArchiveEntry;

std::expected<SearchOptions, std::string> read_record(const nlohmann::json& value, SearchOptions*);
std::expected<GraphOptions, std::string> read_record(const nlohmann::json& value, GraphOptions*);
std::expected<CloudRequest, std::string> read_record(const nlohmann::json& value, CloudRequest*);
std::expected<ExportEntry, std::string> read_record(const nlohmann::json& value, ExportEntry*);

}  // namespace vusk
