// Build step: compresses every page file with Brotli into a generated C++ source, with the script hash sources.
// Usage: embed-pages UI_DIR OUT.cpp [--vendor /path/in/table INPUT...]...
// Files given after --vendor are concatenated (with a line break between them) into one table entry.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(size);
  return out;
}

// "'sha256-" + Base64(SHA-256 of the text with CR LF read as LF) + "'".
std::string script_hash_source(const std::string& text) {
  std::string lf;
  lf.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf.push_back(text[i]);
  }
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(lf.data(), lf.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

void emit_bytes(std::ostream& out, const std::string& bytes) {
  out << '"';
  int col = 0;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\%03o", c);
    out << buf;
    if (++col == 40) {
      out << "\"\n\"";
      col = 0;
    }
  }
  out << '"';
}

struct Entry {
  std::string path;
  std::string content;
};

// "/js/a/../b.js" from a module's path and a relative specifier; empty for a bare or absolute specifier.
std::string resolve_specifier(const std::string& from, const std::string& spec) {
  if (!spec.starts_with("./") && !spec.starts_with("../")) return "";
  std::string dir = from.substr(0, from.rfind('/') + 1);
  return fs::path(dir + spec.substr(0, spec.find_first_of("?#"))).lexically_normal().generic_string();
}

// The specifiers of a module's static imports and re-exports. Those statements open a line or follow the `;` of
// the statement before (the bundle is minified onto one line), so a statement is read from an `import` or `export`
// in such a place up to its first `;`. A dynamic `import(` is not one of them.
std::vector<std::string> static_imports(const std::string& source) {
  std::vector<std::string> found;
  auto opens = [&](size_t at, std::string_view word) {
    if (source.compare(at, word.size(), word) != 0) return false;
    const size_t next = at + word.size();
    return next < source.size() && std::string_view(" \t{*'\"").find(source[next]) != std::string_view::npos;
  };
  for (size_t at = 0; at < source.size(); ++at) {
    if (at > 0 && source[at - 1] != '\n' && source[at - 1] != ';') continue;
    const bool import = opens(at, "import");
    const bool reexport = !import && opens(at, "export");
    if (!import && !reexport) continue;
    const size_t end = std::min(source.find(';', at), source.size());
    const std::string statement = source.substr(at, end - at);
    size_t quote = std::string::npos;
    const size_t first = statement.find_first_not_of(" \t", 6);
    if (import && first != std::string::npos && (statement[first] == '\'' || statement[first] == '"')) {
      quote = first;  // import './side-effect.js'
    } else {
      for (size_t f = statement.find("from"); f != std::string::npos; f = statement.find("from", f + 4)) {
        const size_t q = statement.find_first_not_of(" \t\n", f + 4);
        if (q != std::string::npos && (statement[q] == '\'' || statement[q] == '"')) {
          quote = q;
          break;
        }
      }
    }
    if (quote != std::string::npos) {
      const size_t close = statement.find(statement[quote], quote + 1);
      if (close != std::string::npos) found.push_back(statement.substr(quote + 1, close - quote - 1));
    }
  }
  return found;
}

// Every module the page's module scripts reach through static imports, nearest first, the scripts themselves
// left out: the browser otherwise finds them one import level at a time.
std::vector<std::string> reachable_modules(const std::vector<Entry>& entries) {
  auto find = [&](const std::string& path) -> const Entry* {
    for (const auto& e : entries)
      if (e.path == path) return &e;
    return nullptr;
  };
  const Entry* index = find("/index.html");
  if (!index) return {};
  std::vector<std::string> queue;
  for (size_t at = index->content.find("<script"); at != std::string::npos;
       at = index->content.find("<script", at + 1)) {
    const std::string tag = index->content.substr(at, index->content.find('>', at) - at);
    const size_t src = tag.find("src=\"");
    if (tag.find("type=\"module\"") == std::string::npos || src == std::string::npos) continue;
    queue.push_back("/" + tag.substr(src + 5, tag.find('"', src + 5) - src - 5));
  }
  const size_t scripts = queue.size();
  for (size_t i = 0; i < queue.size(); ++i) {
    const Entry* module = find(queue[i]);
    if (!module) continue;
    for (const auto& spec : static_imports(module->content)) {
      std::string target = resolve_specifier(module->path, spec);
      if (!target.empty() && find(target) && std::find(queue.begin(), queue.end(), target) == queue.end())
        queue.push_back(target);
    }
  }
  return {queue.begin() + static_cast<std::ptrdiff_t>(scripts), queue.end()};
}

// A classic script index.html runs before its module scripts: it asks for every module at once, as the page's
// first frame goes out. Parsing them keeps the page busy, and the first frame (the web view's compositor starts
// with it) would otherwise wait behind them; a hidden page, which draws no frame, asks at once.
std::string module_preload_script(const std::vector<std::string>& modules) {
  std::string out =
      "// Generated at build time: the modules of the page, asked for at once rather than one import level\n"
      "// after another, once the first frame is on its way.\n{\nconst modules = [\n";
  for (const auto& m : modules) out += "  '" + m.substr(1) + "',\n";
  out +=
      "];\nconst preload = () => {\n  for (const href of modules) {\n"
      "    const link = document.createElement('link');\n    link.rel = 'modulepreload';\n"
      "    link.href = href;\n    document.head.appendChild(link);\n  }\n};\n"
      "if (document.hidden) preload();\nelse requestAnimationFrame(preload);\n}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3) {
    std::cerr << "usage: embed-pages UI_DIR OUT.cpp [--vendor PATH INPUT...]...\n";
    return 2;
  }
  fs::path ui = argv[1];
  std::vector<Entry> entries;
  for (const auto& e : fs::recursive_directory_iterator(ui)) {
    if (!e.is_regular_file()) continue;
    entries.push_back({"/" + fs::relative(e.path(), ui).generic_string(), read_file(e.path())});
  }
  for (int i = 3; i < argc;) {
    if (std::string(argv[i]) != "--vendor" || i + 1 >= argc) throw std::runtime_error("bad arguments");
    Entry v{argv[i + 1], {}};
    for (i += 2; i < argc && std::string(argv[i]) != "--vendor"; ++i) {
      if (!v.content.empty() && v.content.back() != '\n') v.content += '\n';
      v.content += read_file(argv[i]);
    }
    entries.push_back(std::move(v));
  }
  entries.push_back({"/module-preload.js", module_preload_script(reachable_modules(entries))});
  // Sorted by path: the lookup is a binary search over a table fixed at build time.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::vector<std::string> hashes;
  for (const auto& e : entries)
    if (e.path.ends_with(".js")) hashes.push_back(script_hash_source(e.content));
  std::sort(hashes.begin(), hashes.end());

  std::ostringstream out;
  out << "// Generated by embed-pages. Do not edit.\n#include \"page_table.hpp\"\n\nnamespace vusk {\nnamespace {\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    out << "constexpr char kData" << i << "[] = ";
    emit_bytes(out, brotli(entries[i].content));
    out << ";\n";
  }
  out << "constexpr PageFile kFiles[] = {\n";
  for (size_t i = 0; i < entries.size(); ++i)
    out << "  {\"" << entries[i].path << "\", {kData" << i << ", sizeof kData" << i << " - 1}, "
        << entries[i].content.size() << "},\n";
  out << "};\nconstexpr std::string_view kHashes[] = {\n";
  for (const auto& h : hashes) out << "  \"" << h << "\",\n";
  if (hashes.empty()) out << "  \"\",\n";
  out << "};\n}  // namespace\n\n"
      << "std::span<const PageFile> page_files() { return kFiles; }\n"
      << "std::span<const std::string_view> script_hash_sources() { return std::span(kHashes, "
      << hashes.size() << "); }\n}  // namespace vusk\n";

  std::string text = out.str();
  if (fs::exists(argv[2]) && read_file(argv[2]) == text) return 0;
  std::ofstream(argv[2], std::ios::binary) << text;
  return 0;
} catch (const std::exception& e) {
  std::cerr << "embed-pages: " << e.what() << "\n";
  return 1;
}
