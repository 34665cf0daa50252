/* bare-window: the baseline for the app's time to first paint. A GTK 3 window of the app's
 * size holding a WebKitGTK view that loads an empty page from a custom scheme, as the app
 * loads its own page, and nothing else: no bridge module, no settings, no page scripts.
 * The page has a background colour only, so that its first paint can be seen on the screen.
 * It prints nothing; bench/first_paint.c watches its window as it watches the app's. */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

static const char page[] =
    "<!DOCTYPE html><html style=\"background:#1d3557\"><head><meta charset=\"utf-8\">"
    "<title>bare</title></head><body></body></html>";

static void serve(WebKitURISchemeRequest *request, gpointer data) {
    (void)data;
    GInputStream *stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
    webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
    g_object_unref(stream);
}

static gboolean quit(gpointer data) {
    (void)data;
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    WebKitWebContext *context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve, NULL, NULL);
    GtkWidget *view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_unix_signal_add(SIGTERM, quit, NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    g_object_unref(context);
    return 0;
}
