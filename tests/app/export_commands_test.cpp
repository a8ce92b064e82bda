// Page export through the router: the save dialog's request, the destination checks and the clipboard limits.
#include <gtest/gtest.h>

#include "storage_command_fixture.hpp"
#include "vusk/image_codec.hpp"

namespace vusk {
namespace {

// Fixture on the router workspace: commands run through dispatch_command against a watching app
// handle, which records each save dialog request, returns next_save_path as the user's choice and
// keeps whatever reaches the clipboard.
class ExportCommands : public testing::RouterWorkspace {
 protected:
  // Sends a call with extra headers and waits on the future until the answer callback fills the
  // promise. The callback captures the promise by reference, which holds because this frame stays
  // alive until future.get() returns.
  Answer call_with(const std::string& name, Payload payload, Headers headers = {}) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    Call c{name, std::move(payload), std::move(headers), {}, [&answered](Answer a) { answered.set_value(std::move(a)); }};
    EXPECT_TRUE(dispatch_command(states_, *handle_, std::move(c)));
    return future.get();
  }
  // Turns any answer into one string so cases can list a single expected value: the error text for
  // errors, else the prebuilt json_text when the handler gave one, else the dumped JSON. For
  // example, JSON true becomes "true" and JSON null becomes "null".
  static std::string outcome(const Answer& a) {
    if (a.kind == Answer::Kind::Error) return a.error;
    return a.json_text.empty() ? a.json.dump() : a.json_text;
  }
};

// Builds an opaque grey RGB image (every byte 0x40) and encodes it. The result of encode_png is
// dereferenced, so the sizes used must encode. The size is computed in std::size_t so
// width*height*3 is not done in 32 bits.
Bytes png_of(std::uint32_t width, std::uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.assign(std::size_t(width) * height * 3, 0x40);
  return *encode_png(image);
}

TEST_F(ExportCommands, the_zip_dialog_gets_its_title_filter_and_a_slug_name_and_checks_the_choice) {
  open_root();
  put("board.md", "# Raiz\n");
  const nlohmann::json entries = nlohmann::json::array({{{"name", "board.md"}, {"source", "board.md"}}});
  // A chosen of nullopt is a cancelled dialog and answers false. The extension check ignores case,
  // so A.ZIP is accepted and written. The suggested name is the requested one or pagina.zip: "com
  // espaço.zip" is offered as pagina.zip.
  struct Case {
    std::string name;
    std::optional<std::filesystem::path> chosen;
    std::string outcome;
    std::string suggested;
  } cases[] = {
      {"minha-pagina.zip", std::nullopt, "false", "minha-pagina.zip"},
      {"com espaço.zip", home_ / "out" / "a.txt", "Use a extensão .zip no nome do arquivo.", "pagina.zip"},
      {"p.zip", home_ / "out" / "sem-extensao", "Use a extensão .zip no nome do arquivo.", "p.zip"},
      {"p.zip", home_ / "out" / "A.ZIP", "true", "p.zip"},
  };
  // The out folder must exist before the accepted case can write its archive there.
  std::filesystem::create_directories(home_ / "out");
  for (const auto& c : cases) {
    handle_->next_save_path = c.chosen;
    // Cleared for each case, so the size check sees only this call's dialog.
    handle_->save_requests.clear();
    EXPECT_EQ(outcome(call("save_page_zip", nlohmann::json{{"name", c.name}, {"entries", entries}})), c.outcome)
        << c.name;
    ASSERT_EQ(handle_->save_requests.size(), 1u);
    EXPECT_EQ(handle_->save_requests[0].title, "Salvar página com mídias");
    EXPECT_EQ(handle_->save_requests[0].name, c.suggested);
    ASSERT_EQ(handle_->save_requests[0].filters.size(), 1u);
    EXPECT_EQ(handle_->save_requests[0].filters[0].name, "Arquivo ZIP");
  }
  // Only the accepted case leaves a file behind, and it keeps the name as chosen, in upper case.
  EXPECT_TRUE(std::filesystem::is_regular_file(home_ / "out" / "A.ZIP"));
}

TEST_F(ExportCommands, a_saved_image_gets_its_dialog_by_format_and_kind) {
  const Bytes png = png_of(2, 2);
  std::filesystem::create_directories(home_ / "out");
  // The title follows x-vusk-image-kind ("graph" gives the graph title). The suggested name is
  // x-vusk-filename in the first case but pagina.png for "a_b.png" and when the header is missing.
  struct Case {
    Headers headers;
    std::filesystem::path chosen;
    std::string outcome;
    std::string title;
    std::string suggested;
  } cases[] = {
      {{{"x-vusk-filename", "pagina-1.png"}}, home_ / "out" / "x.PNG", "true", "Salvar página como PNG", "pagina-1.png"},
      {{{"x-vusk-filename", "a_b.png"}, {"x-vusk-image-kind", "graph"}}, home_ / "out" / "g.png", "true",
       "Salvar grafo como PNG", "pagina.png"},
      {{}, home_ / "out" / "x.jpg", "Use a extensão .png no nome do arquivo.", "Salvar página como PNG", "pagina.png"},
  };
  for (const auto& c : cases) {
    handle_->next_save_path = c.chosen;
    handle_->save_requests.clear();
    EXPECT_EQ(outcome(call_with("save_page_image", png, c.headers)), c.outcome) << c.title;
    ASSERT_EQ(handle_->save_requests.size(), 1u);
    EXPECT_EQ(handle_->save_requests[0].title, c.title);
    EXPECT_EQ(handle_->save_requests[0].name, c.suggested);
    EXPECT_EQ(handle_->save_requests[0].filters[0].name, "Imagem PNG");
  }
  // The file written for the x.PNG case holds the posted PNG bytes exactly.
  EXPECT_EQ(slurp(home_ / "out" / "x.PNG"), std::string(png.begin(), png.end()));
  // Both calls below must fail before any dialog opens, which the empty save_requests at the end
  // checks: a bare RIFF header is not a usable image, and a JSON body is not binary.
  handle_->save_requests.clear();
  EXPECT_EQ(outcome(call_with("save_page_image", Bytes{'R', 'I', 'F', 'F'})),
            "A imagem é inválida ou excede o tamanho permitido.");
  EXPECT_EQ(outcome(call("save_page_image", nlohmann::json::object())), "A imagem precisa ser enviada em binário.");
  EXPECT_TRUE(handle_->save_requests.empty());
}

TEST_F(ExportCommands, the_clipboard_takes_images_up_to_its_limits) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string outcome;
  } cases[] = {
      {"24 megapixels", png_of(4000, 6000), "null"},
      {"one row more", png_of(4000, 6001), "A imagem excede o limite de 24 megapixels."},
      {"wider than 8192", png_of(9000, 10), ""},
      {"over 96 MiB", Bytes(100'663'297, 0), "A imagem excede o limite da área de transferência."},
      {"not an image", Bytes(100, 0), "A imagem não está em formato PNG ou WebP."},
  };
  // Taken by non-const reference so each case's bytes can be moved into its call.
  for (auto& c : cases) {
    // Reset first, so has_value below reflects only this case.
    handle_->clipboard.reset();
    std::string got = outcome(call_with("copy_image_to_clipboard", std::move(c.bytes)));
    if (c.outcome.empty()) {
      EXPECT_TRUE(got.starts_with("imagem inválida ou não suportada: ")) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.outcome) << c.what;
    }
    // The clipboard is filled exactly when the answer is null, and left empty on every refusal.
    EXPECT_EQ(handle_->clipboard.has_value(), got == "null") << c.what;
  }
}

TEST_F(ExportCommands, a_copied_image_carries_its_pixels_and_png_bytes) {
  // A 3×2 RGB PNG decodes to 3*2*4 = 24 RGBA bytes. Byte 3 is the first pixel's alpha, 0xFF
  // because the source had no alpha channel. The original PNG bytes travel along and no WebP copy
  // is made.
  const Bytes png = png_of(3, 2);
  EXPECT_EQ(outcome(call_with("copy_image_to_clipboard", png)), "null");
  ASSERT_TRUE(handle_->clipboard);
  EXPECT_EQ(handle_->clipboard->width, 3u);
  EXPECT_EQ(handle_->clipboard->height, 2u);
  EXPECT_EQ(handle_->clipboard->rgba.size(), 3u * 2 * 4);
  EXPECT_EQ(handle_->clipboard->rgba[3], 0xFF);
  EXPECT_EQ(handle_->clipboard->png, png);
  EXPECT_FALSE(handle_->clipboard->webp);
}

}  // namespace
}  // namespace vusk
