#pragma once
// The page picture drawn by the shell: the document goes into a web view that is never shown (scripts off,
// every navigation after its own load refused, nothing outside the document loaded), zoomed by the scale,
// and the whole document is taken as a snapshot.
#include <cairo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "shell_facilities.hpp"
#include "vusk/image_codec.hpp"

namespace vusk {

// Starts the rendering on the GTK main thread; `done` runs there once, with the RGBA pixels (not
// premultiplied) or nothing when the view failed or took too long.
void render_page_snapshot(const PageImageRequest& request, std::function<void(std::optional<Image>)> done);

// The straight RGBA of one point of a snapshot, the point given in the view's own coordinates (the surface may
// carry a device scale); nothing outside it or for a surface that is not an image.
std::optional<std::array<std::uint8_t, 4>> snapshot_pixel(cairo_surface_t* surface, int x, int y);

}  // namespace vusk
