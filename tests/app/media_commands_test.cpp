// The media commands through the router, as the page calls them: raw bodies, headers, raw answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "app_state.hpp"
#include "inert_app_handle.hpp"
#include "router.hpp"

namespace vusk {
namespace {

using SilentHandle = testing::InertAppHandle;

// Builds its own registry and inert handle instead of the router workspace. SetUp must register
// the app states before any call.
class MediaCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vusk-media-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // canonical resolves any symlink in the temporary folder's path, so root_ matches the resolved
    // paths the commands work with.
    root_ = std::filesystem::canonical(pattern);
    register_app_states(states_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Marks root_ as the open workspace by writing it straight into the AppState's locked
  // workspace_root, without calling any command.
  void open_root() { **states_.state<AppState>().workspace_root.lock() = root_; }

  // Sends the call and blocks on the future until the answer callback fills the promise, which
  // lives in this frame for the whole wait.
  Answer call(const std::string& name, Payload payload, Headers headers = {}) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    Call c{name, std::move(payload), std::move(headers), {}, [&](Answer a) { answered.set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch_command(states_, handle_, std::move(c)));
    return future.get();
  }
  Answer put(Bytes body, Headers headers) { return call("put_media", std::move(body), std::move(headers)); }

  StateRegistry states_;
  SilentHandle handle_;
  std::filesystem::path root_;
};

// The reference put_media answers for an empty body stored as png, as the cases below check.
constexpr const char* kEmptyPng = "media:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.png";

TEST_F(MediaCommands, put_media_reads_the_raw_body_and_its_headers) {
  EXPECT_EQ(put({}, {{"x-vusk-extension", "png"}}).error, "nenhum workspace aberto");
  open_root();
  EXPECT_EQ(call("put_media", nlohmann::json::object(), {{"x-vusk-extension", "png"}}).error,
            "O arquivo precisa ser enviado em binário.");

  struct Case {
    Headers headers;
    std::string error;  // empty: answered with the reference
  } cases[] = {
      {{}, "caminho inválido: "},
      {{{"x-vusk-extension", "pn\x01g"}}, "caminho inválido: "},
      {{{"x-vusk-extension", "PNG"}}, "caminho inválido: PNG"},
      {{{"x-vusk-extension", "png"}, {"x-vusk-media-ref", ""}},
       "erro de E/S: Uma mídia do código chegou corrompida."},
      {{{"x-vusk-extension", "png"}, {"x-vusk-media-ref", kEmptyPng}}, ""},
      {{{"x-vusk-extension", "png"}}, ""},
  };
  for (auto& c : cases) {
    Answer a = put({}, c.headers);
    if (c.error.empty()) {
      ASSERT_EQ(a.kind, Answer::Kind::Json) << a.error;
      EXPECT_EQ(a.json, kEmptyPng);
    } else {
      EXPECT_EQ(a.error, c.error);
    }
  }
}

TEST_F(MediaCommands, stored_media_are_listed_read_and_collected) {
  open_root();
  EXPECT_EQ(call("list_media", nlohmann::json::object()).json, nlohmann::json::array());
  // Four bytes stored as .ogg are enough for read_audio, which hands them back raw without
  // checking the content.
  const Bytes sound = {'O', 'g', 'g', 'S'};
  const std::string ogg = put(sound, {{"x-vusk-extension", "ogg"}}).json;
  const std::string png = put({}, {{"x-vusk-extension", "png"}}).json;

  Answer audio = call("read_audio", nlohmann::json{{"reference", ogg}});
  ASSERT_EQ(audio.kind, Answer::Kind::Bytes) << audio.error;
  EXPECT_EQ(audio.bytes, sound);
  // A reference with a png extension is refused by read_audio before any file is read.
  EXPECT_EQ(call("read_audio", nlohmann::json{{"reference", png}}).error, "caminho inválido: referência de áudio");

  Answer listed = call("list_media", nlohmann::json::object());
  EXPECT_EQ(listed.json.size(), 2u);

  // board.md now mentions only the png. With nothing retained, collect_media removes the
  // unreferenced ogg, answers 1, and leaves only the png listed.
  std::ofstream(root_ / "board.md") << "src=" << png << "\n";
  Answer collected = call("collect_media", nlohmann::json{{"candidates", listed.json}, {"retained", nlohmann::json::array()}});
  ASSERT_EQ(collected.kind, Answer::Kind::Json) << collected.error;
  EXPECT_EQ(collected.json, 1);
  EXPECT_EQ(call("list_media", nlohmann::json::object()).json, nlohmann::json::array({png}));
}

TEST_F(MediaCommands, a_fifo_at_a_mediums_path_answers_at_once_and_later_calls_still_answer) {
  open_root();
  const std::string digits(64, 'a');
  const std::string reference = "media:" + digits + ".ogg";
  // A FIFO where the ogg would be: an ordinary blocking open of it for reading would wait for a
  // writer.
  const std::filesystem::path fifo = root_ / ".vusk/media/aa" / (digits + ".ogg");
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // More calls than the blocking threads: one that hung would hold its thread for ever.
  std::vector<std::future<Answer>> calls;
  // Twelve concurrent reads, each in its own thread through std::async. Each must get the
  // not-a-regular-file error within the 60-second wait.
  for (int i = 0; i < 12; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call("read_audio", nlohmann::json{{"reference", reference}}); }));
  for (auto& answer : calls) {
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "read_audio hangs on a FIFO";
      // Let the stuck readers go, so the test can end.
      for (int i = 0; i < 12; ++i) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    EXPECT_EQ(answer.get().error, "erro de E/S: O caminho não é um arquivo comum.");
  }
  std::ofstream(root_ / "nota.md") << "ainda responde";
  // A plain read after the FIFO calls still answers, so those calls left no thread held.
  Answer read = call("fs_read_text", nlohmann::json{{"path", "nota.md"}});
  ASSERT_EQ(read.kind, Answer::Kind::Json) << read.error;
  // A text answer may come as prebuilt json_text or as json; both are accepted.
  EXPECT_EQ(read.json_text.empty() ? read.json : nlohmann::json::parse(read.json_text), "ainda responde");
}

TEST_F(MediaCommands, images_are_answered_as_bytes_and_small_ones_get_no_poster) {
  open_root();
  std::ofstream(root_ / "photo.png") << "not really a png";
  // fs_read_image does not check the content, so any bytes under a .png name come back raw.
  Answer image = call("fs_read_image", nlohmann::json{{"path", "photo.png"}});
  ASSERT_EQ(image.kind, Answer::Kind::Bytes) << image.error;
  EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.end()), "not really a png");
  Answer poster = call("media_poster", nlohmann::json{{"path", "photo.png"}});
  ASSERT_EQ(poster.kind, Answer::Kind::Bytes) << poster.error;
  // For this small image the poster is an empty byte answer, not an error.
  EXPECT_TRUE(poster.bytes.empty());
  // The not-found error names the path as asked, case included.
  EXPECT_EQ(call("fs_read_image", nlohmann::json{{"path", "a/Missing.JXL"}}).error, "não encontrado: a/Missing.JXL");
}

}  // namespace
}  // namespace vusk
