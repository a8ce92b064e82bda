#pragma once
// The Model Context Protocol over JSON-RPC 2.0, one message per line: initialize with version negotiation,
// ping, tools/list and tools/call; notifications are taken without an answer.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tools.hpp"

namespace vusk::mcp {

// The revisions spoken, newest first; an unknown request is answered with the newest.
inline constexpr std::string_view kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                         "2024-11-05", "2024-10-07"};

class Server {
 public:
  Server(Tools& tools, std::string version) : tools_(tools), version_(std::move(version)) {}

  // The answer to one received line (a message or a batch), none when nothing is to be sent back.
  std::optional<std::string> handle_line(std::string_view line);

 private:
  std::optional<nlohmann::json> handle_message(const nlohmann::json& message);
  nlohmann::json handle_request(const std::string& method, const nlohmann::json& params);

  Tools& tools_;
  std::string version_;
  bool initialized_ = false;
  std::string client_;
  std::uint64_t calls_ = 0;
};

}  // namespace vusk::mcp
