/*
 * Renders a page picture by loading a generated document into a throwaway web view inside an
 * offscreen GTK window, then taking a full-document snapshot. One heap-allocated Snapshot record
 * is shared by the signal handlers, the time limit and the snapshot callback. finish answers the
 * caller once and leaves the window's destruction to an idle callback. The record is deleted by
 * whichever runs last: that idle callback or a pending snapshot callback, tracked by the
 * snapshotting and released flags. Cairo's premultiplied native-endian pixels become straight
 * RGBA, for a whole image and for a single point.
 */
#include "shell/page_snapshot.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>

namespace vusk {

namespace {

// A page of 24 MP with its pictures inlined still loads in a few seconds; a view that never finishes is
// abandoned.
constexpr guint kRenderLimitMs = 30000;

struct Snapshot {
  std::function<void(std::optional<Image>)> done;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Set when the first navigation action is allowed; every later navigation is then ignored.
  bool loaded_once = false;
  bool finished = false;
  bool transparent = false;
  bool snapshotting = false;  // a snapshot is in flight: its callback still needs this record
  // Set once the idle callback has destroyed the window; a snapshot callback still pending then
  // deletes the record itself.
  bool released = false;
  // Id of the time-limit source, zero once it has fired or been removed.
  guint timer = 0;

  // Answers once; the view goes after the signal that called us has returned.
  void finish(std::optional<Image> image) {
    // A later caller, such as load-failed after the timeout, returns here without calling done
    // again.
    if (finished) return;
    finished = true;
    // Removing the timer keeps it from firing on a record that may already be deleted; the
    // timeout's own callback zeroes it first, so it is not removed twice.
    if (timer) g_source_remove(timer);
    timer = 0;
    // The callback is moved to a local before it runs, which leaves done empty afterwards.
    auto callback = std::move(done);
    callback(std::move(image));
    // The window is not destroyed here because finish runs inside signals that the view itself
    // emits.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* self = static_cast<Snapshot*>(data);
          gtk_widget_destroy(self->window);
          self->released = true;
          // With a snapshot still in flight, on_snapshot sees released and frees the record
          // instead.
          if (!self->snapshotting) delete self;
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

// Native-endian premultiplied ARGB to straight RGBA.
void straight_rgba(std::uint32_t p, bool opaque, std::uint8_t* out) {
  // In RGB24 the top byte carries no alpha, so the pixel is taken as opaque.
  const std::uint32_t a = opaque ? 255 : p >> 24;
  std::uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  // Un-premultiplies with rounding, for example a=128 and stored r=64 gives (16320+64)/128 = 128;
  // the min clamps channels larger than alpha, and alpha 0 keeps the stored zeros.
  if (a != 0 && a != 255) {
    r = std::min<std::uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<std::uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<std::uint32_t>(255, (b * 255 + a / 2) / a);
  }
  out[0] = static_cast<std::uint8_t>(r);
  out[1] = static_cast<std::uint8_t>(g);
  out[2] = static_cast<std::uint8_t>(b);
  out[3] = static_cast<std::uint8_t>(a);
}

// Only image surfaces in the two 32-bit-per-pixel formats are read; any other layout is refused.
bool readable(cairo_surface_t* surface) {
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

Image pixels_of(cairo_surface_t* surface) {
  Image image;
  // Flushing makes pending drawing visible in the data before it is read.
  cairo_surface_flush(surface);
  if (!readable(surface)) return image;
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (width <= 0 || height <= 0 || !data) return image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.channels = 4;
  // The product is taken in size_t so that large sides cannot overflow 32 bits.
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (int y = 0; y < height; ++y) {
    // Rows are found through the stride, which may exceed width times four.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    for (int x = 0; x < width; ++x, out += 4) straight_rgba(row[x], opaque, out);
  }
  return image;
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<Snapshot*>(data);
  // Cleared first, so the checks below and the idle callback in finish agree on who deletes the
  // record.
  self->snapshotting = false;
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  // If the idle destroy has not run yet, it will find snapshotting false and delete the record.
  if (self->finished) {  // abandoned meanwhile
    if (surface) cairo_surface_destroy(surface);
    if (self->released) delete self;
    return;
  }
  // The error text is dropped; the caller only learns that there is no image.
  if (!surface) return self->finish(std::nullopt);
  Image image = pixels_of(surface);
  cairo_surface_destroy(surface);
  if (image.pixels.empty()) return self->finish(std::nullopt);
  self->finish(std::move(image));
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Snapshot*>(data);
  // The snapshotting flag keeps a second finished load from starting another snapshot, and a load
  // that finishes after finish has run is skipped.
  if (event != WEBKIT_LOAD_FINISHED || self->finished || self->snapshotting) return;
  self->snapshotting = true;
  webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT,
                               self->transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                                 : WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, on_snapshot, self);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  // Returning TRUE stops the view's default error page from loading.
  static_cast<Snapshot*>(data)->finish(std::nullopt);
  return TRUE;
}

// Only the view's own document loads; links, redirects, frames and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* self = static_cast<Snapshot*>(data);
  // Responses are left to the default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // The first navigation action is the view's own load_html; frames, links and redirects come
  // after and are ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !self->loaded_once) {
    self->loaded_once = true;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no widget means no new window is made.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void render_page_snapshot(const PageImageRequest& request, std::function<void(std::optional<Image>)> done) {
  // The record owns itself until the idle destroy or the snapshot callback frees it.
  auto* self = new Snapshot{std::move(done)};
  self->transparent = request.transparent;
  // A context of its own, with nothing stored and no scheme of ours registered.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  self->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  // The view keeps its own reference to the context, so this one can be dropped.
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view);
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (request.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view, &clear);
  }
  webkit_web_view_set_zoom_level(self->view, request.scale);
  g_signal_connect(self->view, "decide-policy", G_CALLBACK(on_decide_policy), self);
  g_signal_connect(self->view, "create", G_CALLBACK(on_create), self);
  g_signal_connect(self->view, "load-changed", G_CALLBACK(on_load_changed), self);
  g_signal_connect(self->view, "load-failed", G_CALLBACK(on_load_failed), self);

  // An offscreen window is realised and laid out but never mapped on the screen.
  self->window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(self->window), static_cast<int>(request.width),
                              static_cast<int>(request.height));
  gtk_widget_set_size_request(GTK_WIDGET(self->view), static_cast<int>(request.width),
                              static_cast<int>(request.height));
  gtk_container_add(GTK_CONTAINER(self->window), GTK_WIDGET(self->view));
  // Showing the offscreen window realises it, so the view lays out and draws without appearing on
  // screen.
  gtk_widget_show_all(self->window);

  self->timer = g_timeout_add(kRenderLimitMs,
                              [](gpointer data) -> gboolean {
                                auto* s = static_cast<Snapshot*>(data);
                                s->timer = 0;
                                s->finish(std::nullopt);
                                return G_SOURCE_REMOVE;
                              },
                              self);
  const std::string document = page_image_document(request);
  // The time limit runs from here; if the load neither finishes nor fails, it answers nothing.
  webkit_web_view_load_html(self->view, document.c_str(), "about:blank");
}

std::optional<std::array<std::uint8_t, 4>> snapshot_pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  if (!readable(surface)) return std::nullopt;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(surface, &sx, &sy);
  // Point coordinates are scaled to surface pixels, for example device scale 2 turns (10, 5) into
  // (20, 10).
  const int px = static_cast<int>(x * sx), py = static_cast<int>(y * sy);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  // Points outside the surface, negative ones included, give nothing.
  if (!data || px < 0 || py < 0 || px >= cairo_image_surface_get_width(surface) ||
      py >= cairo_image_surface_get_height(surface))
    return std::nullopt;
  const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(py) * cairo_image_surface_get_stride(surface));
  std::array<std::uint8_t, 4> rgba{};
  straight_rgba(row[px], cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24, rgba.data());
  return rgba;
}

}  // namespace vusk
