#pragma once
// Whether the agent program may work in a workspace: the access file `.vusk/mcp-access`, written here as
// exactly "allowed\n" or "blocked\n" and honoured by the agent program. A missing file means allowed.
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vusk {

inline constexpr const char* kMcpAccessPath = ".vusk/mcp-access";

// True for allowed, false for blocked; the page's sentence when the file cannot be read or holds anything
// else (at most 16 bytes count, trimmed of white space).
std::expected<bool, std::string> read_mcp_access(const std::filesystem::path& root);

// Under the workspace write lock with a fresh mutation generation, replaces the access file atomically.
// A lock held elsewhere through every try answers the busy sentence alone, without the I/O prefix.
std::expected<void, std::string> write_mcp_access(const std::filesystem::path& root, bool allowed);

// Where the agent program is looked for: beside this program, or in a complete copy (one holding the mark
// file) in a folder of this name beside this program's folder.
inline constexpr const char* kMcpServerName = "brask-loft-mcp";
inline constexpr const char* kMcpServerFolder = "Brask Loft MCP";
inline constexpr const char* kMcpServerMark = "current.txt";

// How an agent client starts the agent program on the open workspace. Written with its keys in byte order.
struct McpClientConfig {
  std::vector<std::string> args;  // "--workspace", then the workspace folder
  std::string command;            // the agent program
  bool operator==(const McpClientConfig&) const = default;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(McpClientConfig, args, command)

// The given program path with its file name replaced by the agent program's.
std::filesystem::path mcp_server_path(const std::filesystem::path& executable);

// The agent program to hand out for the given running program, or the not-found sentence.
std::expected<std::filesystem::path, std::string> locate_mcp_server(const std::filesystem::path& executable);

// The running program's path, or the system's error text.
std::expected<std::filesystem::path, std::string> running_executable_path();

// The configuration for the workspace: the access is read first (its error, or the unblock sentence), and
// only then is `executable` asked for the running program's path and the agent program looked for.
std::expected<McpClientConfig, std::string> mcp_client_config(
    const std::filesystem::path& root,
    const std::function<std::expected<std::filesystem::path, std::string>()>& executable);

}  // namespace vusk
