#pragma once
// The agent program's tools. Every call checks the workspace's access file first, leaves one activity record,
// and answers a tool result (`isError` set on failure, the text starting with the failure's code:
// workspace_access_blocked, workspace_busy, stale_revision or tool_error). Changes of pages run under the
// workspace write lock with a fresh mutation generation, and never while the page's storage journal holds a
// transaction.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "activity.hpp"

namespace vusk::mcp {

struct CallContext {
  std::string client;                // the client's name from initialize, empty when it gave none
  std::uint64_t request_number = 0;  // this call's number within the session, from 1
};

class Tools {
 public:
  Tools(std::filesystem::path root, bool write) : root_(std::move(root)), write_(write), activity_(root_) {}

  bool writes() const { return write_; }
  // The tools/list answer's `tools`: the reading tools, and the writing ones only with --write.
  nlohmann::json list() const;
  bool offers(std::string_view name) const;
  // True for a writing tool that this server does not offer because it was started without --write.
  bool needs_write(std::string_view name) const;
  // The tools/call result of an offered tool.
  nlohmann::json call(std::string_view name, const nlohmann::json& arguments, const CallContext& context);

 private:
  std::filesystem::path root_;
  bool write_;
  ActivityLog activity_;
};

}  // namespace vusk::mcp
