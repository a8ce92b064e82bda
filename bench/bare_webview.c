// The start-up floor: a bare GTK window with one web view loading a static page, built from the same
// packages as the program. The page reports its first painted frame through a script message, with its
// navigation's time origin, and the window prints "painted <wall clock µs> <page start µs>" on standard error,
// as the program does under VUSK_PAINT_PROBE. A page's "report" message (a string) is printed as a line on
// standard output: the window benchmarks' figures.
// Usage: bare_webview PAGE.html
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static void on_painted(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager, (void)data;
  double origin_ms = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
  fprintf(stderr, "painted %lld %lld\n", (long long)g_get_real_time(), (long long)(origin_ms * 1000));
  fflush(stderr);
}

static void on_report(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager, (void)data;
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  fflush(stdout);
  g_free(text);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: bare_webview PAGE.html\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::painted", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "painted");
  g_signal_connect(content, "script-message-received::report", G_CALLBACK(on_report), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "report");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare web view");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gchar* uri = g_filename_to_uri(argv[1], NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
