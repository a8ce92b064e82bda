#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sstream>
#include <thread>
#include <vector>

#include "app_config.hpp"
#include "page_table.hpp"
#include "shell_script.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PageTable, every_page_file_round_trips_byte_identical) {
  fs::path ui = fs::path(VUSK_SOURCE_DIR) / "ui";
  size_t seen = 0;
  for (const auto& e : fs::recursive_directory_iterator(ui)) {
    if (!e.is_regular_file()) continue;
    std::string path = "/" + fs::relative(e.path(), ui).generic_string();
    // Scripts are served bundled (below).
    if (path.starts_with("/js/")) continue;
    auto served = vusk::find_page_file(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(*served, read_file(e.path())) << path;
    ++seen;
  }
  EXPECT_GT(seen, 0u);
  // The highlighter comes from npm at build time.
  auto prism = vusk::find_page_file("/vendor/prism.js");
  ASSERT_TRUE(prism);
  EXPECT_NE(prism->find("Prism.languages.typescript"), std::string::npos);
  EXPECT_TRUE(vusk::find_page_file("/vendor/prism-LICENSE.txt"));
}

// The chunks a bundled script imports statically (`from"./chunks/..."` or `import"./chunks/..."`, minified or
// not), as paths from the page's root; a dynamic `import("./chunks/...")` is not one of them.
std::vector<std::string> static_chunk_imports(const std::string& script) {
  std::vector<std::string> found;
  for (size_t at = script.find("\"./chunks/"); at != std::string::npos; at = script.find("\"./chunks/", at + 1)) {
    const size_t before = script.find_last_not_of(' ', at - 1);
    const bool from = before >= 3 && script.compare(before - 3, 4, "from") == 0;
    const bool import = before >= 5 && script.compare(before - 5, 6, "import") == 0;
    if (!from && !import) continue;
    const size_t open = at + 3;  // past `"./`
    found.push_back("js/" + script.substr(open, script.find('"', open) - open));
  }
  return found;
}

// The scripts go out bundled: the entry script, the worker and the modules the browser tests name keep their
// paths; everything else lives in shared chunks, one copy of each module's code.
TEST(PageTable, scripts_are_bundled_around_the_paths_reached_from_outside) {
  for (const char* kept : {"/js/main.js", "/js/core/page-code-worker.js", "/js/core/workspace.js", "/js/core/api.js"})
    EXPECT_TRUE(vusk::find_page_file(kept)) << kept;
  // Inside the page's graph only: folded into a chunk.
  EXPECT_FALSE(vusk::find_page_file("/js/editor/editor-source.js"));
  EXPECT_FALSE(vusk::find_page_file("/js/cards/outliner-hooks.js"));
  size_t scripts = 0, chunks = 0;
  for (const auto& f : vusk::page_files()) {
    if (!f.path.starts_with("/js/")) continue;
    ++scripts;
    if (f.path.starts_with("/js/chunks/")) ++chunks;
  }
  EXPECT_GT(chunks, 0u);
  fs::path js = fs::path(VUSK_SOURCE_DIR) / "ui" / "js";
  size_t sources = 0;
  for (const auto& e : fs::recursive_directory_iterator(js)) sources += e.is_regular_file();
  EXPECT_LT(scripts - chunks, sources);
  auto main = vusk::find_page_file("/js/main.js");
  ASSERT_TRUE(main);
  EXPECT_FALSE(static_chunk_imports(*main).empty());
}

// The copies made ahead for the window's start are the files themselves, served again after they are handed
// out, whether the page asks before or after they are ready.
TEST(PageTable, files_made_ahead_are_the_files_and_served_again) {
  const auto index = vusk::find_page_file("/index.html");
  ASSERT_TRUE(index);
  vusk::prefetch_page_files();
  for (int i = 0; i < 200; ++i) {
    for (std::string_view path : {"/index.html", "/js/main.js", "/css/app.css", "/data/brask-loft.png"})
      EXPECT_EQ(vusk::take_page_file(path), vusk::find_page_file(path)) << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(vusk::take_page_file("/index.html"), index);
  EXPECT_FALSE(vusk::take_page_file("/no-such-file.js"));
}

TEST(PageTable, lookup_is_exact) {
  for (const char* path : {"/nope.html", "index.html", "/INDEX.HTML", "/index.html/", "", "/js", "//index.html"})
    EXPECT_FALSE(vusk::find_page_file(path)) << path;
  EXPECT_TRUE(vusk::find_page_file("/index.html"));
}

TEST(PageTable, script_hash_sources_cover_every_script_sorted) {
  auto hashes = vusk::script_hash_sources();
  size_t scripts = 0;
  for (const auto& f : vusk::page_files())
    if (f.path.ends_with(".js")) ++scripts;
  EXPECT_EQ(hashes.size(), scripts);
  EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
  for (auto h : hashes) {
    EXPECT_TRUE(h.starts_with("'sha256-") && h.ends_with("'")) << h;
    EXPECT_EQ(h.size(), 8 + 44 + 1) << h;
  }
}

TEST(PageTable, index_loads_main_module_without_inline_script) {
  auto index = vusk::find_page_file("/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->find(R"(<script type="module" src="js/main.js"></script>)"), std::string::npos);
  // Every script element has a src: nothing inline.
  for (size_t at = index->find("<script"); at != std::string::npos; at = index->find("<script", at + 1)) {
    auto end = index->find('>', at);
    EXPECT_NE(index->substr(at, end - at).find(" src="), std::string::npos);
  }
}

// The page asks for every module of its import graph at once; each one named must be served.
TEST(PageTable, module_preload_names_the_imported_modules_once) {
  auto preload = vusk::find_page_file("/module-preload.js");
  ASSERT_TRUE(preload);
  std::set<std::string> named;
  for (size_t at = preload->find("  'js/"); at != std::string::npos; at = preload->find("  'js/", at + 1)) {
    std::string href = preload->substr(at + 3, preload->find('\'', at + 3) - at - 3);
    EXPECT_TRUE(vusk::find_page_file("/" + href)) << href;
    EXPECT_TRUE(named.insert(href).second) << href;
  }
  // The entry script's chunks are there, and the chunks they import in turn; the entry script itself, a worker
  // nothing imports and the modules imported only on demand are not.
  auto main = vusk::find_page_file("/js/main.js");
  ASSERT_TRUE(main);
  size_t chunks = 0;
  for (const auto& href : named) {
    if (!href.starts_with("js/chunks/")) continue;
    ++chunks;
  }
  EXPECT_GT(chunks, 1u);
  const auto imported = static_chunk_imports(*main);
  EXPECT_GT(imported.size(), 1u);
  for (const auto& href : imported) EXPECT_TRUE(named.count(href)) << href;
  for (const char* absent : {"js/main.js", "js/core/page-code-worker.js", "js/i18n/catalog.js", "js/panels/settings.js",
                             "js/cards/code.js", "js/cards/table.js"})
    EXPECT_FALSE(named.count(absent)) << absent;
  auto index = vusk::find_page_file("/index.html");
  ASSERT_TRUE(index);
  // Before the style sheets too: a classic script waits for the sheets above it, and the modules with it.
  const size_t preload_tag = index->find(R"(<script src="module-preload.js"></script>)");
  EXPECT_LT(preload_tag, index->find(R"(<script type="module" src="js/main.js"></script>)"));
  EXPECT_LT(preload_tag, index->find(R"(<link rel="stylesheet")"));
}

TEST(AppConfig, content_security_policy_is_exact) {
  auto config = vusk::build_app_config();
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; object-src 'none'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
            "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost");
  EXPECT_EQ(config.content_security_policy.size(), 249u);
  EXPECT_EQ(config.window.width, 1280);
  EXPECT_EQ(config.window.min_height, 420);
  EXPECT_EQ(config.identity.version, "0.7.0-test.28");
}

TEST(AppConfig, opener_allows_only_web_mail_and_phone_addresses) {
  auto config = vusk::build_app_config();
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"https://example.com/", true}, {"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
      {"mailto:a@b.c", true},         {"tel:+5511999", true},       {"file:///etc/passwd", false},
      {"javascript:alert(1)", false}, {"vusk://localhost/", false}, {"ftp://x", false},
      {"https:", false},              {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vusk::opener_allows(config, c.address), c.allowed) << c.address;
}

TEST(ShellScript, carries_the_transport_as_data) {
  std::string script = vusk::shell_script({"ipc://localhost/", "k\"ey</script>", "", "1.0"});
  EXPECT_EQ(script.find("__TRANSPORT__"), std::string::npos);
  EXPECT_NE(script.find(R"("key":"k\"ey</script>")"), std::string::npos);
}

}  // namespace
