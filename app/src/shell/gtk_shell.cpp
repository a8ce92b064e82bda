#include "shell/gtk_shell.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <malloc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "command_args.hpp"
#include "command_runtime.hpp"
#include "media_permission.hpp"
#include "page_table.hpp"
#include "shell_facilities.hpp"
#include "shell_script.hpp"
#include "shell/page_snapshot.hpp"
#include "vusk/large_buffer.hpp"

namespace vusk {

namespace {

constexpr const char* kAppOrigin = "vusk://localhost";
constexpr const char* kPageScheme = "vusk";
constexpr const char* kIpcScheme = "ipc";
// How long a closing window waits for the page's last saves to be answered.
constexpr auto kCloseDrainLimit = std::chrono::seconds(3);
constexpr auto kCloseDrainGrace = std::chrono::milliseconds(200);
// The page's later parts load within a second or two of its first paint.
constexpr guint kTrimAfterLoadSeconds = 3;
constexpr auto kSampleLimit = std::chrono::seconds(2);

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Turns on a web view feature by its identifier when this WebKit knows it; unknown ones are left alone.
void enable_feature(WebKitSettings* settings, std::string_view identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0, n = webkit_feature_list_get_length(features); i < n; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      if (!webkit_settings_get_feature_enabled(settings, feature))
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      break;
    }
  }
  webkit_feature_list_unref(features);
}

// Hands `fn` to the main loop without waiting for it.
template <class F>
void post_to_main(F fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<F*>(data))();
        return G_SOURCE_REMOVE;
      },
      new F(std::move(fn)), [](gpointer data) { delete static_cast<F*>(data); });
}

// Runs fn on the GTK main thread and waits for its result; runs it at once when already there.
template <class F>
auto run_on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  if (on_main_thread()) return fn();
  struct Job {
    F fn;
    std::promise<R> done;
  };
  auto* job = new Job{std::move(fn), {}};
  auto result = job->done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* j = static_cast<Job*>(data);
        if constexpr (std::is_void_v<R>) {
          j->fn();
          j->done.set_value();
        } else {
          j->done.set_value(j->fn());
        }
        delete j;
        return G_SOURCE_REMOVE;
      },
      job);
  return result.get();
}

std::string js_string(const std::string& s) { return nlohmann::json(s).dump(); }

struct ViewSample {
  std::shared_ptr<std::promise<std::optional<std::string>>> done;
  int x = 0;
  int y = 0;
};

void on_view_sample(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ViewSample> sample(static_cast<ViewSample*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  std::optional<std::string> colour;
  if (auto rgba = surface ? snapshot_pixel(surface, sample->x, sample->y) : std::nullopt; rgba && (*rgba)[3] != 0) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", (*rgba)[0], (*rgba)[1], (*rgba)[2]);
    colour = hex;
  }
  sample->done->set_value(std::move(colour));
  if (surface) cairo_surface_destroy(surface);
}

GtkFileChooserNative* make_chooser(GtkWindow* parent, const std::string& title, GtkFileChooserAction action,
                                   const std::vector<FileFilter>& filters) {
  auto* chooser = gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr);
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      std::string pattern = "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      for (auto& c : pattern) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  return chooser;
}

#ifdef VUSK_TEST_DIALOGS
// Test builds answer the save dialog from the environment, as the harness does: empty cancels, and a folder
// takes the suggested name, so one run can save files of several types. Nothing set: the real dialog.
std::optional<std::optional<std::filesystem::path>> test_save_answer(const std::string& suggested) {
  const char* answer = std::getenv("VUSK_HARNESS_SAVE_PATH");
  if (!answer) return std::nullopt;
  if (!*answer) return std::optional<std::filesystem::path>();
  std::error_code ec;
  if (std::filesystem::is_directory(answer, ec) && !suggested.empty())
    return std::optional(std::filesystem::path(answer) / suggested);
  return std::optional(std::filesystem::path(answer));
}
#endif

std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser) {
  std::optional<std::filesystem::path> picked;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    if (name) picked = std::filesystem::path(name.get());
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  return picked;
}

// For the start-up benchmark only: prints "painted <wall clock µs> <page start µs>" on standard error once
// the first card has been drawn (two animation frames after it enters the view), as the bench's bare web
// view does. The page's start (its navigation's time origin) splits the figure into the processes' start
// and the page's own share.
void add_paint_probe(WebKitUserContentManager* content) {
  static constexpr const char* kProbe = R"js((() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(
    () => window.webkit.messageHandlers.painted.postMessage(performance.timeOrigin)));
  const watch = new MutationObserver(() => {
    if (!document.querySelector('#viewport .card')) return;
    watch.disconnect();
    report();
  });
  watch.observe(document, { childList: true, subtree: true });
})();)js";
  g_signal_connect(content, "script-message-received::painted",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
                     const double origin_ms = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
                     std::fprintf(stderr, "painted %lld %lld\n", static_cast<long long>(g_get_real_time()),
                                  static_cast<long long>(origin_ms * 1000));
                     std::fflush(stderr);
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  WebKitUserScript* script = webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// True when the session bus has an address of its own: named in the environment, or the per-user socket.
bool session_bus_known() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  std::error_code error;
  return std::filesystem::is_socket(std::filesystem::path(g_get_user_runtime_dir()) / "bus", error);
}

// True when no GPU can draw for the web view: no render node, or Mesa told to rasterise in software.
bool software_gl_only() {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string_view(forced) != "0")
    return true;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return false;
  return true;
}

// The variables the toolkit and the web process read once, as they start; set only while they start, so the
// programs the window opens later never see them, and a choice made in the environment stands. Both are set
// before the toolkit starts its threads: adding a variable reallocates the environment, which a thread reading
// it at that moment (the font setup reads it as it starts) would find freed. Removing one works in place.
constexpr const char* kRendering = "GDK_RENDERING";
constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
bool set_rendering = false;
bool set_cpu_painting = false;

// Starts the toolkit. With no GPU the web view's frames arrive as images in shared memory; GTK's default
// double buffer on X11 is a server-side pixmap, and every frame then goes through a slow conversion on this
// thread (about 40 ms a frame for a full window, during which no page call is answered). A client-side image
// buffer takes the frame as it is.
bool start_toolkit(GError** error) {
  const bool software = software_gl_only();
  set_rendering = software && !std::getenv(kRendering);
  set_cpu_painting = software && !std::getenv(kCpuPainting);
  if (set_rendering) setenv(kRendering, "image", 0);
  if (set_cpu_painting) setenv(kCpuPainting, "1", 0);
  const bool started = gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, error);
  if (set_rendering) unsetenv(kRendering);
  return started;
}

// Loads the page, which launches the web process. With no GPU, its tiles are painted on the CPU: painting
// them through Mesa's software rasteriser is no faster and holds the rasteriser's buffers in RAM. The web
// process takes the choice from its environment when it starts (set in start_toolkit).
void load_first_page(WebKitWebView* view, const std::string& uri) {
  webkit_web_view_load_uri(view, uri.c_str());
  if (set_cpu_painting) unsetenv(kCpuPainting);
}

}  // namespace

struct GtkShell::Impl final : AppHandle, Opener {
  std::string key;
  InvokeHandler handler;
  AppConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<GDBusProxy> portal;  // the desktop's settings portal, for its light or dark preference
  std::atomic<int> pending{0};
  bool closing = false;
  bool automation_view_given = false;
  std::chrono::steady_clock::time_point close_started;
  // The files another program offers in the drag now over the view, and the files of the last drop.
  GObjectPtr<GdkDragContext> file_drag;
  std::vector<std::filesystem::path> dragged_files;
  std::vector<std::filesystem::path> dropped_files;

  // ---- AppHandle ----
  std::filesystem::path app_config_dir() const override {
    return std::filesystem::path(g_get_user_config_dir()) / "dev.vusk.app";
  }
  std::filesystem::path documents_dir() const override {
    const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return docs ? std::filesystem::path(docs) : std::filesystem::path();
  }
  std::filesystem::path home_dir() const override { return g_get_home_dir(); }
  std::string version() const override { return config.identity.version; }

  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    std::string script = "window.__VUSK_SHELL__&&window.__VUSK_SHELL__.__emit(" + js_string(event) + "," +
                         payload.dump() + ");";
    run_on_main([this, script] {
      if (view) webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    });
  }

  GtkWindow* parent_of(WindowHandle w) const {
    return w.native ? GTK_WINDOW(w.native) : (window ? GTK_WINDOW(window) : nullptr);
  }

  std::optional<std::filesystem::path> pick_folder(WindowHandle w, const std::string& title) override {
    return run_on_main([&] {
      return run_chooser(make_chooser(parent_of(w), title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, {}));
    });
  }
  std::optional<std::filesystem::path> pick_file(WindowHandle w, const std::string& title,
                                                 const std::vector<FileFilter>& filters) override {
    return run_on_main(
        [&] { return run_chooser(make_chooser(parent_of(w), title, GTK_FILE_CHOOSER_ACTION_OPEN, filters)); });
  }
  std::optional<std::filesystem::path> pick_save_path(WindowHandle w, const std::string& title,
                                                      const std::string& default_name,
                                                      const std::vector<FileFilter>& filters) override {
#ifdef VUSK_TEST_DIALOGS
    if (auto answer = test_save_answer(default_name)) return *answer;
#endif
    return run_on_main([&] {
      auto* chooser = make_chooser(parent_of(w), title, GTK_FILE_CHOOSER_ACTION_SAVE, filters);
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), default_name.c_str());
      return run_chooser(chooser);
    });
  }

  // What the clipboard answers for while it holds our image: the encoded bytes for their own types, and
  // the pixels, which GTK encodes on request, for every other image type it offers.
  struct ClipboardOffer {
    Bytes png;
    std::optional<Bytes> webp;
    GObjectPtr<GdkPixbuf> pixbuf;
  };
  enum : guint { kPixelTarget = 1, kWebpTarget = 2 };

  static void answer_clipboard(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
    auto* offer = static_cast<ClipboardOffer*>(user);
    GdkAtom target = gtk_selection_data_get_target(data);
    gchar* name = gdk_atom_name(target);
    const std::string type = name ? name : "";
    g_free(name);
    if (info == kWebpTarget && offer->webp) {
      gtk_selection_data_set(data, target, 8, offer->webp->data(), static_cast<gint>(offer->webp->size()));
    } else if (type == "image/png") {
      gtk_selection_data_set(data, target, 8, offer->png.data(), static_cast<gint>(offer->png.size()));
    } else {
      gtk_selection_data_set_pixbuf(data, offer->pixbuf.get());
    }
  }
  static void drop_clipboard(GtkClipboard*, gpointer user) { delete static_cast<ClipboardOffer*>(user); }

  std::optional<std::string> copy_image_to_clipboard(WindowHandle, const ClipboardImage& image) override {
    return run_on_main([&]() -> std::optional<std::string> {
      auto offer = std::make_unique<ClipboardOffer>();
      offer->png = image.png;
      offer->webp = image.webp;
      GBytes* pixels = g_bytes_new(image.rgba.data(), image.rgba.size());
      offer->pixbuf.reset(gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                    static_cast<int>(image.height), static_cast<int>(image.width) * 4));
      g_bytes_unref(pixels);
      if (!offer->pixbuf) return std::string("não foi possível copiar a imagem: imagem inválida");
      GtkTargetList* list = gtk_target_list_new(nullptr, 0);
      gtk_target_list_add_image_targets(list, kPixelTarget, TRUE);
      if (image.webp) gtk_target_list_add(list, gdk_atom_intern_static_string("image/webp"), 0, kWebpTarget);
      gint count = 0;
      GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
      gtk_target_list_unref(list);
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      const bool taken = gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), answer_clipboard,
                                                     drop_clipboard, offer.get());
      gtk_target_table_free(targets, count);
      if (!taken) return std::string("não foi possível copiar a imagem: a área de transferência recusou");
      offer.release();  // the clipboard owns it until drop_clipboard
      // A clipboard manager keeps every type after the program exits.
      gtk_clipboard_set_can_store(clipboard, nullptr, 0);
      gtk_clipboard_store(clipboard);
      return std::nullopt;
    });
  }

  // The pixel under the pointer, only while our window is the active one and the pointer lies over it. It is
  // read from a snapshot of the program's own web view: Wayland lets no program read the screen, and reading
  // the X window back gives the colour behind the view's frames rather than the page.
  std::optional<std::string> sample_screen_colour(WindowHandle w) override {
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto answer = done->get_future();
    run_on_main([&]() {
      auto give = [&](std::optional<std::string> colour) { done->set_value(std::move(colour)); };
      GdkDisplay* display = gdk_display_get_default();
      GtkWindow* win = parent_of(w);
      if (!display || !win || !view || !gtk_window_is_active(win)) return give(std::nullopt);
      GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(win));
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!own || !pointer) return give(std::nullopt);
      int wx = 0, wy = 0, x = 0, y = 0, vx = 0, vy = 0;
      GdkWindow* under = gdk_device_get_window_at_position(pointer, &wx, &wy);
      if (!under || gdk_window_get_toplevel(under) != own) return give(std::nullopt);
      gdk_window_get_device_position(own, pointer, &x, &y, nullptr);
      if (x < 0 || y < 0 || x >= gdk_window_get_width(own) || y >= gdk_window_get_height(own) ||
          !gtk_widget_translate_coordinates(GTK_WIDGET(win), GTK_WIDGET(view), x, y, &vx, &vy))
        return give(std::nullopt);
      webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                   on_view_sample, new ViewSample{done, vx, vy});
    });
    // The snapshot answers on the main loop; a view too busy to answer gives no colour.
    if (answer.wait_for(kSampleLimit) != std::future_status::ready) return std::nullopt;
    return answer.get();
  }

  // The display's bell confirms nothing (it is often muted or absent), so no tone is claimed: the page then
  // plays its own. The urgency hint is cleared again when the window gets the focus.
  bool signal_attention(WindowHandle w, bool) override {
    return run_on_main([&] {
      GtkWindow* win = parent_of(w);
      if (win && !gtk_window_is_active(win)) gtk_window_set_urgency_hint(win, TRUE);
      return false;
    });
  }

  // ---- Opener ----
  std::optional<std::string> open_address(const std::string& address) override {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "falha ao abrir";
      if (error) g_error_free(error);
      return message;
    }
    return std::nullopt;
  }

  std::optional<std::string> reveal_path(const std::filesystem::path& path) override {
    // The file manager's ShowItems selects the item; where no file manager answers, its folder is opened
    // instead. The item itself is never opened or run.
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) {
      const gchar* uris[] = {uri.get(), nullptr};
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      g_object_unref(bus);
      if (reply) {
        g_variant_unref(reply);
        return std::nullopt;
      }
    }
    std::filesystem::path folder = std::filesystem::is_directory(path) ? path : path.parent_path();
    GObjectPtr<GFile> dir(g_file_new_for_path(folder.c_str()));
    GCharPtr dir_uri(g_file_get_uri(dir.get()));
    if (!g_app_info_launch_default_for_uri(dir_uri.get(), nullptr, &error)) {
      std::string message = error ? error->message : "falha ao mostrar";
      if (error) g_error_free(error);
      return message;
    }
    return std::nullopt;
  }

  // ---- Page scheme ----
  static void serve_page(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    auto file = take_page_file(path);
    int status = file ? 200 : 404;
    std::string body = file ? std::move(*file) : std::string("not found");
    std::string_view type = file ? page_content_type(path) : "text/plain; charset=utf-8";
    finish(request, status, std::string(type), body, {{"Content-Security-Policy", std::string(kContentSecurityPolicy)},
                                                     {"X-Content-Type-Options", "nosniff"},
                                                     {"Cache-Control", "no-cache"}});
  }

  static void finish(WebKitURISchemeRequest* request, int status, const std::string& type, const std::string& body,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    finish(request, status, type, g_bytes_new(body.data(), body.size()), headers);
  }

  // Takes `bytes` over. A raw answer's bytes move in as they are, without a copy.
  static void finish(WebKitURISchemeRequest* request, int status, const std::string& type, GBytes* bytes,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    const gsize size = g_bytes_get_size(bytes);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), type.substr(0, type.find(';')).c_str());
    // The header set replaces the response's headers as a whole, so it carries the type too: without it a
    // style sheet fails the strict MIME check.
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) soup_message_headers_append(h, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // ---- Invoke channel ----
  static std::vector<std::pair<std::string, std::string>> cors_headers() {
    return {{"Access-Control-Allow-Origin", kAppOrigin},
            {"Access-Control-Allow-Methods", "POST"},
            {"Access-Control-Allow-Headers",
             "content-type, x-ipc-key, x-vusk-extension, x-vusk-media-ref, x-vusk-filename, x-vusk-image-kind"},
            {"Cache-Control", "no-store"}};
  }

  static GBytes* owned_bytes(Bytes&& data) {
    auto* owned = new Bytes(std::move(data));
    return g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); },
                                      owned);
  }

  static void answer(WebKitURISchemeRequest* request, Answer& a) {
    switch (a.kind) {
      case Answer::Kind::Json:
        finish(request, 200, "application/json", a.json_wire_text(), cors_headers());
        break;
      case Answer::Kind::Bytes:
        finish(request, 200, "application/octet-stream", owned_bytes(std::move(a.bytes)), cors_headers());
        break;
      case Answer::Kind::File:
        finish(request, 200, "application/octet-stream", owned_bytes(file_body_bytes(*a.file)), cors_headers());
        break;
      case Answer::Kind::Error:
        finish(request, 400, "application/json",
               nlohmann::json(a.error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), cors_headers());
        break;
    }
  }

  // A call is served only from our own page in our own view, with this launch's key.
  bool sender_allowed(WebKitURISchemeRequest* request, SoupMessageHeaders* headers) const {
    if (webkit_uri_scheme_request_get_web_view(request) != view) return false;
    const char* uri = webkit_web_view_get_uri(view);
    std::string origin = std::string(kAppOrigin) + "/";
    if (!uri || std::string_view(uri).substr(0, origin.size()) != origin) return false;
    const char* from = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (from && std::string_view(from) != kAppOrigin) return false;
    const char* sent = headers ? soup_message_headers_get_one(headers, "x-ipc-key") : nullptr;
    return sent && sent == key;
  }

  static void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::string_view(method) == "OPTIONS") {
      finish(request, 204, "text/plain", "", cors_headers());
      return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (!self->sender_allowed(request, headers)) {
      finish(request, 403, "application/json", "\"chamada recusada\"", cors_headers());
      return;
    }
    std::string path = webkit_uri_scheme_request_get_path(request);
    GCharPtr name(g_uri_unescape_string(path.c_str() + (path.empty() ? 0 : 1), nullptr));

    Call call;
    call.name = name ? name.get() : "";
    call.window = WindowHandle{self->window};
    if (headers) {
      soup_message_headers_foreach(
          headers,
          [](const char* n, const char* v, gpointer out) {
            std::string lower = n;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            static_cast<Headers*>(out)->push_back({lower, v});
          },
          &call.headers);
    }
    // The body is read straight into its own buffer, sized up front when the request names its length.
    Bytes body;
    if (GObjectPtr<GInputStream> stream{webkit_uri_scheme_request_get_http_body(request)}) {
      constexpr std::size_t kStep = 65536, kLargestBody = 160 * 1024 * 1024;
      const goffset length = headers ? soup_message_headers_get_content_length(headers) : 0;
      // Room beyond the length lets the end of the stream show without growing the buffer.
      if (length > 0) reserve_large(body, std::min(static_cast<std::size_t>(length), kLargestBody) + kStep);
      for (;;) {
        const std::size_t at = body.size();
        if (body.capacity() - at < kStep) body.reserve(std::max(2 * body.capacity(), at + kStep));
        body.resize(body.capacity());
        const gssize n = g_input_stream_read(stream.get(), body.data() + at, body.size() - at, nullptr, nullptr);
        body.resize(at + static_cast<std::size_t>(std::max<gssize>(n, 0)));
        if (n <= 0) break;
      }
    }
    const std::string* type = call.header("content-type");
    if (type && type->starts_with("application/octet-stream")) {
      call.payload = std::move(body);
    } else {
      read_json_arguments(call, body);
    }

    if (call.name == kPageImageCall) {
      self->start_page_image(request, call);
      return;
    }
    if (call.name == kClipboardImageCall) {
      self->start_clipboard_image(request);
      return;
    }
    if (call.name == kInterfaceLanguageCall) {
      Answer done = self->set_interface_language(call);
      answer(request, done);
      return;
    }
    if (call.name == kDroppedFileCall) {
      self->start_dropped_file(request, call);
      return;
    }
    if (auto facility = answer_shell_facility(self->config, *self, call)) {
      answer(request, *facility);
      return;
    }

    g_object_ref(request);
    self->pending++;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    call.resolve = [self, request, answered](Answer a) {
      if (answered->exchange(true)) return;
      // The web view takes raw answers from memory: a file is read here, on the thread that has the answer,
      // not on the main thread.
      if (a.kind == Answer::Kind::File) a = Answer::of_bytes(file_body_bytes(*a.file));
      self->answer_later(request, std::move(a));
    };
    std::string command = call.name;
    Resolver fallback = call.resolve;
    bool handled = self->handler && self->handler(std::move(call));
    if (!handled) fallback(Answer::of_error("Command " + command + " not found"));
  }

  // Answers a held request from any thread, on the main thread.
  void answer_later(WebKitURISchemeRequest* request, Answer a) {
    struct Reply {
      Impl* self;
      WebKitURISchemeRequest* request;
      Answer answer;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer d) -> gboolean {
          auto* r = static_cast<Reply*>(d);
          answer(r->request, r->answer);
          g_object_unref(r->request);
          r->self->pending--;
          delete r;
          return G_SOURCE_REMOVE;
        },
        new Reply{this, request, std::move(a)});
  }

  // The page picture: drawn by an offscreen view on the main thread, encoded on the blocking pool.
  void start_page_image(WebKitURISchemeRequest* request, const Call& call) {
    auto asked = read_page_image_request(call);
    if (!asked) {
      Answer refused = Answer::of_error(asked.error());
      answer(request, refused);
      return;
    }
    g_object_ref(request);
    pending++;
    auto shared = std::make_shared<PageImageRequest>(std::move(*asked));
    render_page_snapshot(*shared, [this, request, shared](std::optional<Image> pixels) {
      if (!pixels) return answer_later(request, Answer::of_error(kPageImageFailed));
      asio::post(CommandRuntime::shared().blocking_pool(), [this, request, shared, image = std::move(*pixels)] {
        auto encoded = encode_page_image(*shared, image);
        answer_later(request, encoded ? Answer::of_bytes(std::move(*encoded)) : Answer::of_error(encoded.error()));
      });
    });
  }

  // The clipboard's image: the PNG bytes it offers as they are, else its pixels encoded as PNG on the
  // blocking pool; null when it holds no image.
  struct ClipboardAsk {
    Impl* self;
    WebKitURISchemeRequest* request;
  };

  void start_clipboard_image(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    pending++;
    gtk_clipboard_request_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &Impl::on_clipboard_targets,
                                  new ClipboardAsk{this, request});
  }

  static void on_clipboard_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
    auto* ask = static_cast<ClipboardAsk*>(data);
    const GdkAtom png = gdk_atom_intern_static_string("image/png");
    if (atoms && std::find(atoms, atoms + count, png) != atoms + count) {
      gtk_clipboard_request_contents(clipboard, png, &Impl::on_clipboard_png, ask);
    } else if (atoms && gtk_targets_include_image(atoms, count, FALSE)) {
      gtk_clipboard_request_image(clipboard, &Impl::on_clipboard_pixels, ask);
    } else {
      ask->self->answer_later(ask->request, Answer::of_json(nullptr));
      delete ask;
    }
  }

  static void on_clipboard_png(GtkClipboard*, GtkSelectionData* data, gpointer user) {
    std::unique_ptr<ClipboardAsk> ask(static_cast<ClipboardAsk*>(user));
    const gint length = data ? gtk_selection_data_get_length(data) : -1;
    if (length <= 0) return ask->self->answer_later(ask->request, Answer::of_error(kClipboardImageFailed));
    const guchar* bytes = gtk_selection_data_get_data(data);
    ask->self->answer_later(ask->request, Answer::of_bytes(Bytes(bytes, bytes + length)));
  }

  static void on_clipboard_pixels(GtkClipboard*, GdkPixbuf* pixbuf, gpointer user) {
    std::unique_ptr<ClipboardAsk> ask(static_cast<ClipboardAsk*>(user));
    if (!pixbuf) return ask->self->answer_later(ask->request, Answer::of_error(kClipboardImageFailed));
    GObjectPtr<GdkPixbuf> kept(GDK_PIXBUF(g_object_ref(pixbuf)));
    asio::post(CommandRuntime::shared().blocking_pool(), [self = ask->self, request = ask->request,
                                                           kept = std::move(kept)]() mutable {
      gchar* buffer = nullptr;
      gsize size = 0;
      if (!gdk_pixbuf_save_to_buffer(kept.get(), &buffer, &size, "png", nullptr, nullptr)) {
        return self->answer_later(request, Answer::of_error(kClipboardImageFailed));
      }
      Bytes png(reinterpret_cast<const std::uint8_t*>(buffer), reinterpret_cast<const std::uint8_t*>(buffer) + size);
      g_free(buffer);
      self->answer_later(request, Answer::of_bytes(std::move(png)));
    });
  }

  // ---- Files dropped from other programs ----
  // The web view gives the page neither a file nor its path for a file offered as a text/uri-list (as file
  // managers offer them): the shell takes such a drop itself and hands the files to the page.
  static void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
                           gpointer user) {
    auto* self = static_cast<Impl*>(user);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    std::vector<std::filesystem::path> files;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** uri = uris; *uri; ++uri) {
        GCharPtr name(g_filename_from_uri(*uri, nullptr, nullptr));
        std::error_code ec;
        if (name && std::filesystem::is_regular_file(name.get(), ec)) files.emplace_back(name.get());
      }
      g_strfreev(uris);
    }
    self->file_drag.reset(files.empty() ? nullptr : GDK_DRAG_CONTEXT(g_object_ref(context)));
    self->dragged_files = std::move(files);
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer user) {
    auto* self = static_cast<Impl*>(user);
    if (!self->file_drag || self->file_drag.get() != context) return FALSE;
    self->file_drag.reset();
    self->dropped_files = std::move(self->dragged_files);
    self->dragged_files.clear();
    gtk_drag_finish(context, TRUE, FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    nlohmann::json files = nlohmann::json::array();
    for (const auto& path : self->dropped_files) {
      GCharPtr type(g_content_type_guess(path.c_str(), nullptr, 0, nullptr));
      GCharPtr mime(type ? g_content_type_get_mime_type(type.get()) : nullptr);
      files.push_back({{"name", path.filename().string()}, {"type", mime ? mime.get() : ""}});
    }
    self->emit("shell-file-drop", {{"x", x}, {"y", y}, {"files", std::move(files)}});
    return TRUE;
  }

  // The page's interface language becomes the web view's: date and time fields made afterwards read in it.
  Answer set_interface_language(const Call& call) {
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    const auto* language = args && args->is_object() && args->contains("language") ? &(*args)["language"] : nullptr;
    if (!language || !language->is_string() || !is_language_tag(language->get<std::string>()))
      return Answer::of_error(kInterfaceLanguageInvalid);
    const std::string tag = language->get<std::string>();
    const gchar* languages[] = {tag.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(webkit_web_view_get_context(view), languages);
    return Answer::of_json(nullptr);
  }

  // The file is read on the blocking pool: a large picture would hold up the window.
  void start_dropped_file(WebKitURISchemeRequest* request, const Call& call) {
    const auto* args = std::get_if<nlohmann::json>(&call.payload);
    const auto* index = args && args->is_object() && args->contains("index") ? &(*args)["index"] : nullptr;
    g_object_ref(request);
    pending++;
    if (!index || !index->is_number_unsigned() || index->get<std::size_t>() >= dropped_files.size())
      return answer_later(request, Answer::of_error(kDroppedFileFailed));
    asio::post(CommandRuntime::shared().blocking_pool(),
               [this, request, path = dropped_files[index->get<std::size_t>()]] {
                 std::error_code ec;
                 const auto size = std::filesystem::file_size(path, ec);
                 std::ifstream in(path, std::ios::binary);
                 Bytes bytes(ec || size > kDroppedFileLimit ? 0 : size);
                 if (ec || size > kDroppedFileLimit ||
                     !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
                   return answer_later(request, Answer::of_error(kDroppedFileFailed));
                 answer_later(request, Answer::of_bytes(std::move(bytes)));
               });
  }

  // ---- Window life ----
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    std::string uri = req ? webkit_uri_request_get_uri(req) : "";
    std::string origin = std::string(kAppOrigin) + "/";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri.starts_with(origin)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // A file the page offers from its own memory (an export) is downloaded through the save dialog.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_blob(uri)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // Never leave our page and never open a second window: allowed addresses go to the system instead.
    webkit_policy_decision_ignore(decision);
    if (webkit_navigation_action_is_user_gesture(action) || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
      if (opener_allows(self->config, uri)) self->open_address(uri);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The driver asks for a browsing context once its session starts: the program's one window is it.
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                       auto* self = static_cast<Impl*>(d);
                       if (self->automation_view_given) return nullptr;
                       self->automation_view_given = true;
                       return self->view;
                     }),
                     data);
  }

  static bool is_page_blob(const std::string& uri) { return uri.starts_with(std::string("blob:") + kAppOrigin + "/"); }

  // Only downloads of the page's own blob: addresses go on, and only to where the user chose.
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    WebKitURIRequest* req = webkit_download_get_request(download);
    if (!req || !is_page_blob(webkit_uri_request_get_uri(req))) {
      webkit_download_cancel(download);
      return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination), data);
  }

  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::optional<std::filesystem::path> target = self->download_target(suggested ? suggested : "");
    GCharPtr uri(target ? g_filename_to_uri(target->c_str(), nullptr, nullptr) : nullptr);
    if (!uri) {
      webkit_download_cancel(download);
      return TRUE;
    }
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked before overwriting
    webkit_download_set_destination(download, uri.get());
    return TRUE;
  }

  std::optional<std::filesystem::path> download_target(const std::string& suggested) {
    std::string name = std::filesystem::path(suggested).filename().string();
#ifdef VUSK_TEST_DIALOGS
    if (auto answer = test_save_answer(name)) return *answer;
#endif
    auto* chooser = make_chooser(window ? GTK_WINDOW(window) : nullptr, "Salvar arquivo", GTK_FILE_CHOOSER_ACTION_SAVE, {});
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    return run_chooser(chooser);
  }

  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto kind = webkit_script_dialog_get_dialog_type(dialog);
    if (kind == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      // The page asks only while an edit it could not save would be lost with it.
      GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(self->window),
                                              GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                              GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                              "As alterações não foram salvas. Fechar mesmo assim?");
      gtk_dialog_add_buttons(GTK_DIALOG(box), "Cancelar", GTK_RESPONSE_CANCEL, "Fechar", GTK_RESPONSE_OK, nullptr);
      gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
      gtk_window_set_title(GTK_WINDOW(box), self->config.identity.product_name.c_str());
      int response = gtk_dialog_run(GTK_DIALOG(box));
      gtk_widget_destroy(box);
      webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
      return TRUE;
    }
    if (kind != WEBKIT_SCRIPT_DIALOG_ALERT && kind != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(self->window), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        kind == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
        webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), self->config.identity.product_name.c_str());
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    if (kind == WEBKIT_SCRIPT_DIALOG_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
    return TRUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->closing) return TRUE;
    // Let the page run its unload handlers (it flushes saves and the log) before the window goes.
    webkit_web_view_try_close(self->view);
    return TRUE;
  }

  // Serving the page and its first commands leaves megabytes of freed memory in this process's allocator,
  // which keeps it: once the page has loaded and its later parts have followed, it goes back to the system.
  guint trim_timer = 0;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (self->trim_timer) g_source_remove(self->trim_timer);
    self->trim_timer = g_timeout_add_seconds(
        kTrimAfterLoadSeconds,
        [](gpointer d) -> gboolean {
          static_cast<Impl*>(d)->trim_timer = 0;
          malloc_trim(0);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->closing) return;
    self->closing = true;
    self->close_started = std::chrono::steady_clock::now();
    g_timeout_add(
        20,
        [](gpointer d) -> gboolean {
          auto* s = static_cast<Impl*>(d);
          auto waited = std::chrono::steady_clock::now() - s->close_started;
          if (waited < kCloseDrainGrace || (s->pending > 0 && waited < kCloseDrainLimit)) return G_SOURCE_CONTINUE;
          gtk_widget_destroy(s->window);
          return G_SOURCE_REMOVE;
        },
        self);
  }

  static gboolean on_permission_request(WebKitWebView* web_view, WebKitPermissionRequest* request, gpointer) {
    PermissionRequestKind kind = PermissionRequestKind::Other;
    UserMediaAsk media;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* ask = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      kind = PermissionRequestKind::UserMedia;
      media.audio = webkit_user_media_permission_is_for_audio_device(ask);
      media.video = webkit_user_media_permission_is_for_video_device(ask);
      media.display = webkit_user_media_permission_is_for_display_device(ask);
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      kind = PermissionRequestKind::DeviceInfo;
    }
    const char* uri = webkit_web_view_get_uri(web_view);
    if (allow_page_permission(kind, media, uri ? uri : "", kAppOrigin))
      webkit_permission_request_allow(request);
    else
      webkit_permission_request_deny(request);
    return TRUE;
  }

  // The desktop's colour scheme (settings portal: 1 prefers dark, 2 light, 0 none) mirrored, live, into GTK's
  // dark preference, which the web view's prefers-color-scheme follows.
  static void apply_colour_scheme(GVariant* value) {
    GVariant* inner = value ? g_variant_ref(value) : nullptr;
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
      GVariant* next = g_variant_get_variant(inner);
      g_variant_unref(inner);
      inner = next;
    }
    if (!inner) return;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) {
      const bool dark = g_variant_get_uint32(inner) == 1;
      if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }
    g_variant_unref(inner);
  }

  // Finding the session bus can take a while (without an address in the environment GIO looks for, or starts,
  // one): the proxy is made on a thread of its own and handed to the main loop, which gets its signals.
  void follow_colour_scheme() {
    // Without a session bus to reach, asking for one would start a private bus (a fork of this process while
    // the window comes up), and no portal would answer on it.
    if (!session_bus_known()) return;
    std::thread([this] {
      GDBusProxy* proxy = g_dbus_proxy_new_for_bus_sync(
          G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES, nullptr, "org.freedesktop.portal.Desktop",
          "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", nullptr, nullptr);
      if (!proxy) return;  // no session bus or no portal: the toolkit's own preference stays
      post_to_main([this, proxy] { watch_portal(proxy); });
    }).detach();
  }

  void watch_portal(GDBusProxy* proxy) {
    portal.reset(proxy);
    g_signal_connect(proxy, "g-signal",
                     G_CALLBACK(+[](GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer) {
                       if (g_strcmp0(signal, "SettingChanged") != 0) return;
                       const gchar* space = nullptr;
                       const gchar* key = nullptr;
                       GVariant* value = nullptr;
                       g_variant_get(params, "(&s&sv)", &space, &key, &value);
                       if (g_strcmp0(space, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
                         apply_colour_scheme(value);
                       if (value) g_variant_unref(value);
                     }),
                     nullptr);
    g_dbus_proxy_call(
        proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr,
        +[](GObject* source, GAsyncResult* answer, gpointer) {
          GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), answer, nullptr);
          if (!reply) return;
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          apply_colour_scheme(value);
          if (value) g_variant_unref(value);
          g_variant_unref(reply);
        },
        nullptr);
  }

  // The icon sizes are decoded and scaled on a thread of their own: the main loop is busy starting the page then.
  void set_icon() {
    std::thread([this] {
      GList* icons = icon_list();
      if (!icons) return;  // the window simply has no icon
      post_to_main([this, icons] {
        if (window) gtk_window_set_icon_list(GTK_WINDOW(window), icons);
        g_list_free_full(icons, g_object_unref);
      });
    }).detach();
  }

  static GList* icon_list() {
    auto png = find_page_file("/data/brask-loft.png");
    if (!png) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png->data()), png->size(),
                                      nullptr) &&
              gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf) return nullptr;
    GList* icons = nullptr;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
      icons = g_list_append(icons, gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR));
    return icons;
  }
};

GtkShell::GtkShell(std::string launch_key) : impl_(std::make_unique<Impl>()) { impl_->key = std::move(launch_key); }
GtkShell::~GtkShell() = default;

AppHandle& GtkShell::handle() { return *impl_; }
void GtkShell::set_invoke_handler(InvokeHandler handler) { impl_->handler = std::move(handler); }

std::optional<std::string> GtkShell::build(const AppConfig& config, bool automation) {
  Impl& s = *impl_;
  s.config = config;
  GError* error = nullptr;
  if (!start_toolkit(&error)) {
    std::string message = error ? error->message : "não foi possível abrir a tela";
    if (error) g_error_free(error);
    return message;
  }

  // Local storage lives under the XDG data home and persists between runs.
  std::string data_dir = (std::filesystem::path(g_get_user_data_dir()) / config.identity.identifier / "webview");
  std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / config.identity.identifier / "webview");
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {kPageScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, kPageScheme, &Impl::serve_page, &s, nullptr);
  webkit_web_context_register_uri_scheme(context, kIpcScheme, &Impl::serve_ipc, &s, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), &s);
  // The page marks misspelt words itself; the web view's own checker would draw a second set of marks.
  webkit_web_context_set_spell_checking_enabled(context, FALSE);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &s);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script = shell_script({"ipc://localhost/", s.key, "", config.identity.version, true, true, true});
  const gchar* allow[] = {"vusk://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
#ifdef VUSK_TEST_PAGE_SCRIPT
  // Test builds run a script of the benchmarks' own once the page has loaded: the window's figures in bench/.
  if (const char* file = std::getenv("VUSK_PAGE_SCRIPT")) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    WebKitUserScript* extra = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, allow, nullptr);
    webkit_user_content_manager_add_script(content, extra);
    webkit_user_script_unref(extra);
  }
#endif
  if (const char* probe = std::getenv("VUSK_PAINT_PROBE"); probe && *probe) add_paint_probe(content);

  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                        nullptr));
  g_object_unref(context);
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  // Audio cards record from the microphone: capture and the recorder are off unless asked for.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  enable_feature(settings, "MediaRecorderEnabled");

  g_signal_connect(s.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(&Impl::on_create), &s);
  g_signal_connect(s.view, "script-dialog", G_CALLBACK(&Impl::on_script_dialog), &s);
  g_signal_connect(s.view, "close", G_CALLBACK(&Impl::on_view_close), &s);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(&Impl::on_load_changed), &s);
  g_signal_connect(s.view, "permission-request", G_CALLBACK(&Impl::on_permission_request), &s);
  // The web view paints nothing when the window asks it for part of itself, as it does for an area another
  // window uncovered without a compositor: such a draw is followed by one of the whole view.
  g_signal_connect(s.view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer) -> gboolean {
                     GdkRectangle clip;
                     if (gdk_cairo_get_clip_rectangle(cr, &clip) &&
                         (clip.x > 0 || clip.y > 0 || clip.width < gtk_widget_get_allocated_width(widget) ||
                          clip.height < gtk_widget_get_allocated_height(widget)))
                       gtk_widget_queue_draw(widget);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(s.view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), &s);
  g_signal_connect(s.view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), &s);
  // A press puts the tooltip away until the pointer reaches another title, as browsers do: the view keeps
  // the title under the pointer, and would show it again over the menu or dialog the press opened.
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gtk_widget_set_has_tooltip(widget, FALSE);
                     return FALSE;
                   }),
                   nullptr);
  // The web process starts on the first load: ask for the page now, so it starts while the window is built.
  std::string start = std::string(kAppOrigin) + "/" + config.window.page;
  load_first_page(s.view, start);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(s.window, config.window.label.c_str());
  gtk_window_set_title(GTK_WINDOW(s.window), config.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(s.window), config.window.width, config.window.height);
  GdkGeometry hints{};
  hints.min_width = config.window.min_width;
  hints.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(s.window), TRUE);
  s.set_icon();
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "delete-event", G_CALLBACK(&Impl::on_delete), &s);
  g_signal_connect(s.window, "focus-in-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventFocus*, gpointer) -> gboolean {
                     gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<Impl*>(d)->view = nullptr;
                     static_cast<Impl*>(d)->window = nullptr;
                     gtk_main_quit();
                   }),
                   &s);

  s.follow_colour_scheme();
  gtk_widget_show_all(s.window);
  gtk_window_present(GTK_WINDOW(s.window));
  return std::nullopt;
}

void GtkShell::run() { gtk_main(); }

}  // namespace vusk
