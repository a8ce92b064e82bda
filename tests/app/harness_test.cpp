// The test harness's own wire: pages, the shell object, the end of the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app_config.hpp"
#include "harness_client.hpp"
#include "page_table.hpp"
#include "vusk/media/media_reference.hpp"
#include "vusk/media/media_store.hpp"
#include "vusk/sha256.hpp"

namespace vusk::test {
namespace {

// Opens the default workspace and gives its path; empty when it does not open.
std::string open_default_workspace(HttpConnection& c, const HarnessProcess& h) {
  // The default_workspace answer is a JSON string holding the path. The folder is made before
  // ws_open, and the path is returned only when the open answers 200, so callers assert it is not
  // empty.
  const std::string workspace = ipc(c, h, "default_workspace", nlohmann::json::object()).json().get<std::string>();
  std::filesystem::create_directories(workspace);
  return ipc(c, h, "ws_open", {{"path", workspace}}).status == 200 ? workspace : std::string();
}

TEST(Harness, serves_the_page_table_with_the_shell_headers) {
  HarnessProcess h;
  HttpConnection c(h.port());
  // The query string does not change which file is served. The body must equal the page table's
  // entry, with that entry's type and the shell's security headers.
  auto css = c.request("GET", "/css/app.css?v=1");
  EXPECT_EQ(css.status, 200);
  EXPECT_EQ(css.body, find_page_file("/css/app.css").value());
  EXPECT_EQ(css.headers["content-type"], page_content_type("/css/app.css"));
  EXPECT_EQ(css.headers["content-security-policy"], kContentSecurityPolicy);
  EXPECT_EQ(css.headers["x-content-type-options"], "nosniff");

  // A HEAD answer reports the GET body's length but sends no body; request() knows not to read
  // one.
  auto head = c.request("HEAD", "/css/app.css");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], std::to_string(css.body.size()));

  EXPECT_EQ(c.request("GET", "/no/such/file.js").status, 404);
  // A GET on an ipc path is refused with 405 rather than 404.
  EXPECT_EQ(c.request("GET", "/ipc/wait_activity").status, 405);
}

TEST(Harness, desktop_mode_loads_the_shell_object_before_the_page_modules) {
  HarnessProcess desktop;
  HttpConnection c(desktop.port());
  // In desktop mode the launch key in the index URL makes the page include the shell script. The
  // same query is carried on the script's URL, and the tag comes before the first module script so
  // the shell object exists when modules load.
  const std::string launch = "?launch=" + desktop.key();
  auto index = c.request("GET", "/" + launch);
  ASSERT_EQ(index.status, 200);
  auto shell_at = index.body.find("<script src=\"/__vusk_shell.js" + launch + "\"></script>");
  ASSERT_NE(shell_at, std::string::npos);
  EXPECT_LT(shell_at, index.body.find("type=\"module\""));
  auto script = c.request("GET", "/__vusk_shell.js" + launch, {{"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(script.status, 200);
  EXPECT_NE(script.body.find(desktop.key()), std::string::npos);
  EXPECT_NE(script.body.find("\"/ipc/\""), std::string::npos);
  // The script holds the launch key: another site's page may not load it, nor a local program that was
  // not given the key (it sends no Sec-Fetch-Site at all).
  EXPECT_EQ(c.request("GET", "/__vusk_shell.js" + launch, {{"Sec-Fetch-Site", "cross-site"}}).status, 404);
  std::string wrong = desktop.key();
  // Flips the last character between '0' and '1', so the altered key always differs from the real
  // one.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  for (const std::string& asked : {std::string("/__vusk_shell.js"), "/__vusk_shell.js?launch=" + wrong,
                                   std::string("/__vusk_shell.js?launch=")}) {
    EXPECT_EQ(c.request("GET", asked).status, 404) << asked;
  }
  // Without the right key the pages are still served, but they hold neither the key nor a tag for
  // the shell script.
  for (const std::string& page :
       {std::string("/"), std::string("/index.html"), "/index.html?launch=" + wrong}) {
    auto plain = c.request("GET", page);
    EXPECT_EQ(plain.status, 200) << page;
    EXPECT_EQ(plain.body.find(desktop.key()), std::string::npos) << page;
    EXPECT_EQ(plain.body.find("__vusk_shell.js"), std::string::npos) << page;
  }

  // In browser mode index.html is served exactly as stored, and the shell script is not served at
  // all.
  HarnessProcess browser({"--browser-mode"});
  HttpConnection b(browser.port());
  auto plain = b.request("GET", "/index.html");
  EXPECT_EQ(plain.body, find_page_file("/index.html").value());
  EXPECT_EQ(b.request("GET", "/__vusk_shell.js").status, 404);
}

TEST(Harness, refuses_two_hosts_and_a_foreign_origin) {
  HarnessProcess h;
  const std::string own = "127.0.0.1:" + std::to_string(h.port());
  {
    HttpConnection c(h.port());
    // Two Host headers in one request get 400 even when one of them is right. This connection is
    // kept in its own scope, and the origin checks use a new one.
    EXPECT_EQ(c.request("GET", "/index.html", {{"Host", own}, {"Host", "evil.example"}}).status, 400);
  }
  struct Case {
    std::string origin;
    int status;
  };
  // The own address and localhost on the same port are accepted. "null", another site and a host
  // that only starts with the own address are refused with 403.
  const Case cases[] = {{"http://" + own, 200},
                        {"http://localhost:" + std::to_string(h.port()), 200},
                        {"http://evil.example", 403},
                        {"null", 403},
                        {"http://" + own + ".evil.example", 403}};
  HttpConnection c(h.port());
  for (const auto& [origin, status] : cases) {
    auto answer = c.request("POST", "/ipc/default_workspace",
                            {{"x-ipc-key", h.key()}, {"content-type", "application/json"}, {"Origin", origin}},
                            "{}");
    EXPECT_EQ(answer.status, status) << origin;
    if (status == 403) {
      EXPECT_EQ(answer.json(), "chamada recusada");
    }
  }
}

TEST(Harness, a_raw_body_at_the_media_limit_is_stored_and_one_byte_more_is_refused) {
  HarnessProcess h;
  HttpConnection c(h.port());
  const std::string workspace = open_default_workspace(c, h);
  ASSERT_FALSE(workspace.empty());

  // A body exactly kMediaLimit long. Every 4093rd byte is set to i >> 12, so the content is not
  // uniform and a shifted or cut copy would not compare equal.
  std::string body(kMediaLimit, '\0');
  for (std::size_t i = 0; i < body.size(); i += 4093) body[i] = static_cast<char>(i >> 12);
  const auto stored = ipc_bytes(c, h, "put_media", body, {{"x-vusk-extension", "png"}});
  ASSERT_EQ(stored.status, 200);
  const std::string reference = stored.json().get<std::string>();
  // The reference names the SHA-256 of the stored bytes plus the extension from the header.
  EXPECT_EQ(reference, "media:" + sha256_hex(body) + ".png");
  // The raw answer gives back the same bytes.
  const auto read = ipc(c, h, "fs_read_image", {{"path", media_path(reference).value()}});
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.headers.at("content-type"), "application/octet-stream");
  EXPECT_TRUE(read.body == body);

  // One byte over the limit must be refused with the media size message.
  body.push_back('\0');
  const auto refused = ipc_bytes(c, h, "put_media", body, {{"x-vusk-extension", "png"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json(), "arquivo grande demais: mídia");
  // The connection goes on with the next call after both bodies.
  EXPECT_EQ(ipc(c, h, "default_workspace", nlohmann::json::object()).json(), workspace);
}

TEST(Harness, large_files_come_back_whole_up_to_their_caps_and_in_the_order_asked) {
  HarnessProcess h;
  HttpConnection c(h.port());
  const std::string workspace = open_default_workspace(c, h);
  ASSERT_FALSE(workspace.empty());
  const auto write_file = [&](const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories((std::filesystem::path(workspace) / path).parent_path());
    std::ofstream(std::filesystem::path(workspace) / path, std::ios::binary) << bytes;
  };
  // The +1 makes even the mark at offset 0 non-zero, so an answer of zeros would not match.
  const auto bytes_of = [](std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 4093) bytes[i] = static_cast<char>((i >> 12) + 1);
    return bytes;
  };
  // The audio files sit under .vusk/media/aa/ with a 64-character name. read_audio is asked by
  // reference, for example "media:" followed by the name and ".ogg".
  const std::string audio_folder = ".vusk/media/" + std::string(2, 'a') + "/";
  const std::string audio_name = std::string(64, 'a');

  struct Case {
    std::string command, path;
    std::size_t size;
    std::string refusal;  // empty: the file comes back whole
  } cases[] = {
      {"fs_read_image", "one-mib.png", 1'048'576, ""},
      {"fs_read_image", "under-one-mib.png", 1'048'575, ""},
      {"fs_read_image", "over.png", kMediaLimit + 1, "arquivo grande demais: over.png"},
      {"read_audio", audio_folder + audio_name + ".ogg", kAudioLimit, ""},
      {"read_audio", audio_folder + audio_name + ".mp3", kAudioLimit + 1, "arquivo grande demais: áudio"},
  };
  for (const auto& k : cases) {
    const std::string bytes = bytes_of(k.size);
    write_file(k.path, bytes);
    const nlohmann::json args = k.command == "read_audio" ? nlohmann::json{{"reference", "media:" + k.path.substr(audio_folder.size())}}
                                                          : nlohmann::json{{"path", k.path}};
    const auto got = ipc(c, h, k.command, args);
    if (k.refusal.empty()) {
      EXPECT_EQ(got.status, 200) << k.path;
      EXPECT_EQ(got.headers.at("content-type"), "application/octet-stream") << k.path;
      EXPECT_EQ(got.headers.at("cache-control"), "no-store") << k.path;
      EXPECT_TRUE(got.body == bytes) << k.path;
    } else {
      EXPECT_EQ(got.status, 400) << k.path;
      EXPECT_EQ(got.json(), k.refusal) << k.path;
    }
  }

  // A file answer between small ones, all asked in one write: each still comes back in its place.
  for (const char* command : {"fs_read_image", "default_workspace", "fs_read_image"}) {
    // All three requests are written before any answer is read. The two 1 MiB answers must still
    // arrive whole and around the small one, in the order asked.
    const nlohmann::json args = command == std::string("fs_read_image") ? nlohmann::json{{"path", "one-mib.png"}}
                                                                        : nlohmann::json::object();
    c.send("POST", std::string("/ipc/") + command, {{"x-ipc-key", h.key()}, {"content-type", "application/json"}},
           args.dump());
  }
  EXPECT_TRUE(c.receive().body == bytes_of(1'048'576));
  EXPECT_EQ(c.receive().json(), workspace);
  EXPECT_TRUE(c.receive().body == bytes_of(1'048'576));
}

TEST(Harness, answers_requests_sent_together_in_their_order) {
  HarnessProcess h;
  HttpConnection c(h.port());
  const std::string workspace = open_default_workspace(c, h);
  ASSERT_FALSE(workspace.empty());
  // 300 KiB of text, written first so that fs_read_text and fs_stat below have a large file to
  // answer.
  const std::string large(300 * 1024, 'x');
  ASSERT_EQ(ipc(c, h, "fs_write_text", {{"path", "large.md"}, {"content", large}}).status, 200);

  // A slow task, a large answer written by the connection and small ones written by whoever has them,
  // all in one write: each answer must still come back in the order of its request.
  const std::vector<std::pair<std::string, nlohmann::json>> calls = {
      {"wait_activity", {{"delay", 200}}}, {"default_workspace", nlohmann::json::object()},
      {"fs_read_text", {{"path", "large.md"}}}, {"fs_stat", {{"path", "large.md"}}},
      {"no_such_command", nlohmann::json::object()}};
  for (const auto& [command, args] : calls)
    c.send("POST", "/ipc/" + command, {{"x-ipc-key", h.key()}, {"content-type", "application/json"}}, args.dump());
  // wait_activity holds its answer for 200 ms, yet it comes back first and answers null. The
  // unknown command comes last with 404 and its message.
  EXPECT_EQ(c.receive().json(), nullptr);
  EXPECT_EQ(c.receive().json(), workspace);
  EXPECT_EQ(c.receive().json(), large);
  EXPECT_EQ(c.receive().json()["size"], large.size());
  auto missing = c.receive();
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json(), "Command no_such_command not found");
}

TEST(Harness, without_a_documents_folder_the_default_workspace_is_in_the_home_folder) {
  // An empty XDG_DOCUMENTS_DIR overrides the Documents default, and the workspace falls back to
  // "Brask Loft" in the home folder.
  HarnessProcess h({}, {{"XDG_DOCUMENTS_DIR", ""}});
  HttpConnection c(h.port());
  EXPECT_EQ(ipc(c, h, "default_workspace", nlohmann::json::object()).json(),
            (h.home() / "Brask Loft").string());
}

TEST(Harness, a_key_given_twice_in_the_arguments_refuses_the_argument_it_lies_in) {
  HarnessProcess h;
  HttpConnection c(h.port());
  struct Case {
    std::string command;
    std::string body;
    std::string answer;
  };
  // A repeated key in one object is refused with 400, naming the top-level argument holding it:
  // for the duplicate url inside cloud, that argument is "cloud". In the last case "local" appears
  // in three different objects, so the call runs and fails only because no workspace is open,
  // which also gives 400.
  const Case cases[] = {
      {"workspace_graph", R"({"current":[],"options":{"local":true,"spatial":false,"local":false}})",
       "invalid args `options` for command `workspace_graph`: duplicate field `local`"},
      {"ws_open", R"({"path":"/a","path":"/b"})",
       "invalid args `path` for command `ws_open`: duplicate field `path`"},
      {"backup_run", R"({"local":false,"cloud":{"url":"https://r2.example/x","password":"p","url":"x"}})",
       "invalid args `cloud` for command `backup_run`: duplicate field `url`"},
      // The same key in two different objects is no repetition: the body runs.
      {"workspace_graph", R"({"current":[],"options":{"local":true},"local":{"local":1}})",
       "nenhum workspace aberto"},
  };
  for (const auto& k : cases) {
    const auto answer = c.request("POST", "/ipc/" + k.command,
                                  {{"x-ipc-key", h.key()}, {"content-type", "application/json"}}, k.body);
    EXPECT_EQ(answer.status, 400) << k.body;
    EXPECT_EQ(answer.json(), k.answer) << k.body;
  }
}

TEST(Harness, ends_when_its_standard_input_closes) {
  HarnessProcess h;
  { HttpConnection c(h.port()); }
  h.close_stdin();
  int status = -1;
  // Bounded only so a harness that never ends fails the test: a loaded machine may take seconds to end it.
  for (int i = 0; i < 3000 && !h.exited(&status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The child must have ended through a normal exit with status 0, not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vusk::test
