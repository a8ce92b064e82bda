// A small window that offers a file by drag and drop as a file manager does: a press on it starts a drag
// offering only text/uri-list with the file's file:// address. Prints "ready" once mapped; ends after the
// drop ("dropped" or "cancelled"). Usage: drag-files FILE [X Y] (the window's place on the screen)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

gchar* g_uri = nullptr;

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gchar* uris[] = {g_uri, nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) {
  std::printf("dropped\n");
  std::fflush(stdout);
  gtk_main_quit();
}

gboolean on_drag_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  std::printf("cancelled\n");
  std::fflush(stdout);
  gtk_main_quit();
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: drag-files FILE [X Y]\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "drag-files: no display\n");
    return 1;
  }
  g_uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!g_uri) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag-files");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), argc == 4 ? std::atoi(argv[2]) : 0, argc == 4 ? std::atoi(argv[3]) : 0);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(area, "drag-failed", G_CALLBACK(on_drag_failed), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     std::printf("ready\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
