// brask-loft-mcp --workspace DIR [--write]: the agent program, an MCP server over standard input and output.
// Standard output carries only the protocol's messages, one per line; everything else goes to standard error.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "protocol.hpp"
#include "tools.hpp"
#include "vusk/storage/workspace_gate.hpp"
#include "vusk/storage/workspace_paths.hpp"

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "brask-loft-mcp: %s\nusage: brask-loft-mcp --workspace DIR [--write]\n", why);
  return 2;
}

bool send(const std::string& line) {
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fputc('\n', stdout) != EOF &&
         std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string workspace;
  bool write = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--workspace" && i + 1 < argc && workspace.empty()) {
      workspace = argv[++i];
    } else if (arg == "--write") {
      write = true;
    } else {
      return usage(("unexpected argument: " + arg).c_str());
    }
  }
  if (workspace.empty()) return usage("--workspace is required");
  std::error_code ec;
  const fs::path root = fs::canonical(workspace, ec);
  if (ec || !fs::is_directory(root, ec)) return usage(("not a folder: " + workspace).c_str());
  // Every call works in this folder, even if its path is later swapped for a link.
  auto held = vusk::hold_workspace_root(root);
  if (!held) return usage(("not a folder: " + workspace).c_str());

  // A client that goes away must end the program through a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::ios::sync_with_stdio(false);

  vusk::mcp::Tools tools(root, write);
  vusk::mcp::Server server(tools, VUSK_VERSION);
  std::fprintf(stderr, "brask-loft-mcp: serving %s (%s)\n", vusk::display_path(root).c_str(),
               write ? "reading and writing" : "reading only");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (auto answer = server.handle_line(line); answer && !send(*answer)) return 1;
  }
  return 0;
}
