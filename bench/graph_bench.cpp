// The workspace graph on a generated workspace of 5,000 pages with 20,000 page links, in the plane and the
// spatial form (build plus JSON text, as the command does), beside the bare I/O floor: walking the same
// folders and reading every board.md. Each run is a child process, so its peak memory is its own; the
// three sides take turns over interleaved rounds and are compared by their medians. With BASELINE naming an
// older build of this program, that program runs one round of its own in every round too, on the same folder,
// so the two builds are compared under the same load.
// Usage: [BASELINE=old/bench/graph_bench] build/bench/graph_bench [folder] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_rounds.hpp"
#include "vusk/graph/graph.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kPages = 5000;
constexpr int kLinksPerPage = 4;

// A five-way tree of page folders: page p > 0 lives below page (p - 1) / 5.
std::string folder_of(int p) {
  std::string path;
  while (p > 0) {
    path = "p" + std::to_string(p) + (path.empty() ? "" : "/" + path);
    p = (p - 1) / 5;
  }
  return path;
}

void generate(const fs::path& root) {
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % kPages;
  };
  for (int p = 0; p < kPages; ++p) {
    const fs::path dir = root / folder_of(p);
    fs::create_directories(dir);
    std::string page = "---\nvusk: 1\nkind: board\nid: b_" + std::to_string(p) + "\ntitle: Página " +
                       std::to_string(p) + "\ncreated: 2024-01-01T00:00:00Z\n---\n\n# Página " +
                       std::to_string(p) + "\n\nIntrodução com [[Página " + std::to_string(next()) +
                       "]].\n\n";
    for (int c = 0; c < 6; ++c) {
      page += "::: card id=c_" + std::to_string(c) + " type=" + (c == 5 ? "todo" : "note") +
              " x=" + std::to_string(c * 300) + " y=0 w=260 h=160 createdAt=\"2024-01-0" +
              std::to_string(c + 1) + "\"\n";
      page += "Nota número " + std::to_string(c) + " sobre reuniões, ações e prazos da semana.\n";
      if (c < kLinksPerPage - 1)
        page += "Ver também [[Página " + std::to_string(next()) + "]] e `[[código]]`.\n";
      page += ":::\n\n";
    }
    std::ofstream(dir / "board.md", std::ios::binary) << page;
  }
}

struct Measure {
  double ms;
  long peak_kib;
  std::size_t size;
};

// Runs `work` twice in a child process (the first warms the allocator and the caches); the better time,
// the child's peak resident memory, the answer size.
Measure in_child(const std::function<std::size_t()>& work) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return {0, 0, 0};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fd[0]);
    Measure m{1e12, 0, 0};
    for (int i = 0; i < 2; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      m.size = work();
      m.ms = std::min(
          m.ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    m.peak_kib = usage.ru_maxrss;
    (void)!::write(pipe_fd[1], &m, sizeof m);
    ::_exit(0);
  }
  ::close(pipe_fd[1]);
  Measure m{0, 0, 0};
  (void)!::read(pipe_fd[0], &m, sizeof m);
  ::close(pipe_fd[0]);
  ::waitpid(pid, nullptr, 0);
  return m;
}

std::size_t read_every_page(const fs::path& root) {
  std::size_t bytes = 0;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::ifstream in(dir / "board.md", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    bytes += text.size();
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_directory()) stack.push_back(entry.path());
  }
  return bytes;
}

// One round of an older build of this program on the same folder: its 2D and spatial times and peaks, read
// from what it prints; zeros when it could not run.
struct BaselineRound {
  std::array<double, 2> ms{};
  std::array<long, 2> peak_kib{};
};

BaselineRound run_baseline(const std::string& program, const fs::path& ws) {
  BaselineRound round;
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return round;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fd[1], STDOUT_FILENO);
    ::close(pipe_fd[0]);
    ::close(pipe_fd[1]);
    const std::string folder = ws.string();
    ::execl(program.c_str(), program.c_str(), folder.c_str(), "1", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipe_fd[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fd[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fd[0]);
  ::waitpid(pid, nullptr, 0);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (const int side : {0, 1}) {
      const std::string figure = side ? "graph, 5,000 pages, spatial\t" : "graph, 5,000 pages, 2D\t";
      if (line.rfind("@bench\t" + figure, 0) == 0)
        round.ms[side] = std::atof(line.c_str() + 7 + figure.size());
      const std::string peak = side ? "workspace_graph spatial: peak " : "workspace_graph 2D: peak ";
      if (line.rfind(peak, 0) == 0) round.peak_kib[side] = std::atol(line.c_str() + peak.size());
    }
  }
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path root = fs::canonical(fs::temp_directory_path()) / "vusk-graph-bench";
  const fs::path ws = argc > 1 ? fs::path(argv[1]) : root;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  if (!fs::exists(ws / "board.md")) generate(ws);

  const std::function<std::size_t()> sides[] = {
      [&] { return read_every_page(ws); },
      [&] {
        auto graph = vusk::build_workspace_graph(ws, {}, {});
        return graph ? vusk::graph_json(*graph).size() : 0;
      },
      [&] {
        auto graph = vusk::build_workspace_graph(ws, {}, {.spatial = true});
        return graph ? vusk::graph_json(*graph).size() : 0;
      },
  };
  constexpr int kSides = 3;
  const char* baseline = std::getenv("BASELINE");
  const int turns = baseline != nullptr && *baseline != '\0' ? kSides + 1 : kSides;
  std::vector<double> ms[kSides];
  long peak[kSides] = {};
  std::size_t size[kSides] = {};
  std::vector<double> baseline_ms[2];
  long baseline_peak[2] = {};
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < turns; ++k) {
      const int side = (r + k) % turns;  // each side goes first in turn
      if (side == kSides) {
        const BaselineRound b = run_baseline(baseline, ws);
        for (const int s : {0, 1}) {
          if (b.ms[s] > 0) baseline_ms[s].push_back(b.ms[s]);
          baseline_peak[s] = std::max(baseline_peak[s], b.peak_kib[s]);
        }
        continue;
      }
      const Measure m = in_child(sides[side]);
      ms[side].push_back(m.ms);
      peak[side] = std::max(peak[side], m.peak_kib);
      size[side] = m.size;
    }
  }
  const double floor = bench::median(ms[0]);
  std::printf("floor: walk and read every board.md: %.0f ms, peak %ld KiB, %zu bytes\n", floor, peak[0],
              size[0]);
  for (const int side : {1, 2}) {
    const bool spatial = side == 2;
    const double ours = bench::median(ms[side]);
    std::printf("workspace_graph %s: peak %ld KiB, %zu bytes of JSON\n", spatial ? "spatial" : "2D",
                peak[side], size[side]);
    bench::report(spatial ? "graph, 5,000 pages, spatial" : "graph, 5,000 pages, 2D", ours,
                  "walk and read every board.md", floor, "ms", ours / floor);
    if (turns > kSides) {
      const std::vector<double>& old = baseline_ms[side - 1];
      if (old.empty()) {
        std::printf("baseline %s: no figures from %s\n", spatial ? "spatial" : "2D", baseline);
        continue;
      }
      const double before = bench::median(old);
      std::printf("baseline %s: %.2f ms (%.2f of the floor), peak %ld KiB, %zu rounds; ours over it %.2f\n",
                  spatial ? "spatial" : "2D", before, before / floor, baseline_peak[side - 1], old.size(),
                  ours / before);
    }
  }
  return 0;
}
