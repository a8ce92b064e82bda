#pragma once
// The shell's own facilities that the page reaches over the invoke channel without going through the router:
// the opener's two operations and the page picture rendered by the shell's own offscreen web view.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_config.hpp"
#include "ipc.hpp"
#include "vusk/image_codec.hpp"

namespace vusk {

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands an address to the system's default handler.
  virtual std::optional<std::string> open_address(const std::string& address) = 0;
  // Shows a file or folder in the file manager; never opens or runs the file itself.
  virtual std::optional<std::string> reveal_path(const std::filesystem::path& path) = 0;
};

// Answers the call when it names a shell facility ("__open", "__reveal"); none for every other name.
std::optional<Answer> answer_shell_facility(const AppConfig& config, Opener& opener, const Call& call);

// "__page_image": the page hands the markup of its picture with the pixel size, the scale, the type and the
// background; the shell answers the encoded bytes. Served only where the transport says so.
inline constexpr const char* kPageImageCall = "__page_image";
inline constexpr const char* kPageImageFailed = "Não foi possível gerar a imagem no formato escolhido.";

// "__clipboard_image": the image on the system clipboard as PNG bytes, or null when it holds none. The web
// view hands the page's paste event no image that another program copied, so the page asks for it here.
inline constexpr const char* kClipboardImageCall = "__clipboard_image";
inline constexpr const char* kClipboardImageFailed = "Não foi possível ler a imagem da área de transferência.";

// "__interface_language": the page's interface language (a tag such as "pt-BR"), which the web view then
// uses for its own texts and for the date and time fields it draws.
inline constexpr const char* kInterfaceLanguageCall = "__interface_language";
inline constexpr const char* kInterfaceLanguageInvalid = "Idioma inválido.";

// A language tag as the page names its languages ("pt-BR", "zh-CN"): letters, digits and hyphens.
inline bool is_language_tag(std::string_view tag) {
  return !tag.empty() && tag.size() <= 35 && std::all_of(tag.begin(), tag.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// "__dropped_file": the bytes of file `index` of the files last dropped on the window from another program
// (named to the page in the "shell-file-drop" event). The web view hands the page no file for such a drop.
inline constexpr const char* kDroppedFileCall = "__dropped_file";
inline constexpr const char* kDroppedFileFailed = "Não foi possível ler o arquivo solto.";
// Larger dropped files are refused, as workspace reads are.
inline constexpr std::uint64_t kDroppedFileLimit = 64ull * 1024 * 1024;

struct PageImageRequest {
  std::string markup;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
  bool webp = false;
  bool transparent = false;
  std::string theme;  // "light", "dark" or empty
};

// Reads the call's arguments; unusable ones (no markup, sizes past 8192 a side or 24 MP, a scale off
// (0, 2], a type other than PNG or WebP) are refused.
std::expected<PageImageRequest, std::string> read_page_image_request(const Call& call);
// The whole document the offscreen view loads: no script runs and nothing outside it loads (inline styles
// and data: images only).
std::string page_image_document(const PageImageRequest& request);
// The pixels, cut or padded to the asked size, encoded as asked (WebP at quality 94); the failure sentence
// otherwise.
std::expected<Bytes, std::string> encode_page_image(const PageImageRequest& request, const Image& pixels);

// 32 bytes from the operating system's random source, as lower-case hex.
std::string make_launch_key();

}  // namespace vusk
