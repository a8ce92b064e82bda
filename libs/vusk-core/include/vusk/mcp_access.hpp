#pragma once
// Whether the agent program may work in a workspace: the access file `.vusk/mcp-access`, written here as
// exactly "allowed\n" or "blocked\n" and honoured by the agent program. A missing file means allowed.
#include <expected>
#include <filesystem>
#include <string>

namespace vusk {

inline constexpr const char* kMcpAccessPath = ".vusk/mcp-access";

// True for allowed, false for blocked; the page's sentence when the file cannot be read or holds anything
// else (at most 16 bytes count, trimmed of white space).
std::expected<bool, std::string> read_mcp_access(const std::filesystem::path& root);

// Under the workspace write lock with a fresh mutation generation, replaces the access file atomically.
// A lock held elsewhere through every try answers the busy sentence alone, without the I/O prefix.
std::expected<void, std::string> write_mcp_access(const std::filesystem::path& root, bool allowed);

}  // namespace vusk
