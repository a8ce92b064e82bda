// Prints the types the X clipboard offers, one a line; with a type and a file, writes that type's bytes there;
// with --offer and an image file, holds that image on the clipboard as another program would, until killed.
// Usage: clipboard-targets [TYPE FILE | --offer IMAGE]
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: clipboard-targets [TYPE FILE | --offer IMAGE]\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "clipboard-targets: no display\n");
    return 1;
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (argc == 3 && std::string_view(argv[1]) == "--offer") {
    GdkPixbuf* image = gdk_pixbuf_new_from_file(argv[2], nullptr);
    if (!image) return 1;
    gtk_clipboard_set_image(clipboard, image);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
  }
  if (argc == 3) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(argv[1], FALSE));
    if (!data) return 1;
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    FILE* out = std::fopen(argv[2], "wb");
    const bool written = out && length > 0 && std::fwrite(bytes, 1, length, out) == static_cast<size_t>(length);
    if (out) std::fclose(out);
    gtk_selection_data_free(data);
    return written ? 0 : 1;
  }
  GdkAtom* targets = nullptr;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &targets, &count)) return 1;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(targets[i]);
    std::printf("%s\n", name);
    g_free(name);
  }
  g_free(targets);
  return 0;
}
