/*
 * Writes one JSON activity record per action into a fixed folder under the workspace root, then
 * replaces a cursor file so that a reader watching the cursor learns something changed. Before
 * writing, the longest string value is halved over and over until the compact JSON fits
 * kActivityRecordCap; values under the keys id, status and tool are left whole. Both files go
 * through WorkspaceGate and replace_file_at, and failures are only printed to standard error.
 * Record names combine the start time, a wrapping per-log sequence and a random part.
 */
#include "activity.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "vusk/storage/atomic_write.hpp"
#include "vusk/storage/workspace_error.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace vusk::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kActivityFolder = ".vusk/mcp-activity";

std::string dump(const nlohmann::json& value) {
  // Compact JSON. Invalid UTF-8 in a string is replaced instead of making dump throw, so a record
  // with bad bytes still gets written.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Gathers string values at any depth. The pointers stay valid because shorten only changes the
// strings' contents, never the JSON's structure.
void collect_texts(nlohmann::json& value, std::vector<std::string*>& out) {
  if (value.is_string()) {
    out.push_back(&value.get_ref<std::string&>());
  } else if (value.is_object()) {
    for (auto& [key, item] : value.items())
      if (key != "id" && key != "status" && key != "tool") collect_texts(item, out);
  } else if (value.is_array()) {
    for (auto& item : value) collect_texts(item, out);
  }
}

// Cuts to about half at a character boundary and marks the cut.
void shorten(std::string& text) {
  // Texts of eight bytes or fewer are emptied, so each round of the fitting loop makes progress.
  if (text.size() <= 8) {
    text.clear();
    return;
  }
  // The cut backs up over continuation bytes to a character start. A 20-byte ASCII text keeps 10
  // bytes and gains the three-byte mark, ending at 13.
  std::size_t cut = text.size() / 2;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "\xE2\x80\xA6";
}

void log_failure(const std::string& what, const WorkspaceError& error) {
  std::fprintf(stderr, "brask-loft-mcp: %s: %s\n", what.c_str(), fmt_workspace_error(error).c_str());
}

WorkspaceResult<void> replace_in_activity_folder(const fs::path& root, const std::string& name,
                                                 std::string_view bytes) {
  const std::string path = std::string(kActivityFolder) + "/" + name;
  auto gate = WorkspaceGate::open_for(root, path, true);
  if (!gate) return std::unexpected(gate.error());
  auto target = gate->place(path, true);
  if (!target) return std::unexpected(target.error());
  // No flush: a record lost to a crash costs one line of the feed, a flush per record costs every action.
  if (auto replaced = replace_file_at(target->folder.get(), target->name, target->shown, as_bytes_span(bytes),
                                      {.flush = false});
      !replaced)
    return std::unexpected(workspace_error_from_io(replaced.error()));
  return {};
}

}  // namespace

std::uint64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before the epoch gives 0 instead of wrapping in the unsigned cast.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void fit_activity_record(nlohmann::json& record) {
  while (dump(record).size() > kActivityRecordCap) {
    std::vector<std::string*> texts;
    collect_texts(record, texts);
    std::string* longest = nullptr;
    for (auto* t : texts)
      if (longest == nullptr || t->size() > longest->size()) longest = t;
    // Stops once no string is left to shorten, so a record whose keys and numbers alone exceed the
    // cap is still written.
    if (longest == nullptr || longest->empty()) return;
    shorten(*longest);
  }
}

std::string ActivityLog::new_record_name(std::uint64_t started_ms) {
  // The sequence wraps at one million so that it always fits in six digits.
  sequence_ = (sequence_ + 1) % 1'000'000;
  char head[48];
  // With start 1234 and sequence 7 the name begins "0000000000001234-a_000007"; the zero padding
  // makes byte order follow numeric order.
  std::snprintf(head, sizeof head, "%016llu-a_%06llu", static_cast<unsigned long long>(started_ms),
                static_cast<unsigned long long>(sequence_));
  return head + random_temp_name("") + ".json";
}

void ActivityLog::write(const std::string& name, nlohmann::json record) {
  // The record is taken by value, so trimming it never changes the caller's copy.
  fit_activity_record(record);
  if (auto written = replace_in_activity_folder(root_, name, dump(record)); !written) {
    log_failure("activity record " + name, written.error());
    return;
  }
  // Only once the record is in place: a reader that sees the new cursor finds what it announces.
  const std::string cursor = name + " " + random_temp_name("") + random_temp_name("");
  if (auto written = replace_in_activity_folder(root_, "cursor", cursor); !written)
    log_failure("activity cursor", written.error());
}

}  // namespace vusk::mcp
