/* drag-source X Y FILE...: a small window at (X, Y) from which a mouse drag (a press, a move
 * past the drag threshold, a release elsewhere) carries FILE... as a text/uri-list, as a file
 * manager would offer them. Prints "ready" once the window is on screen and "drag-end" when a
 * drag has ended, so a test driving the mouse knows where it stands. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>

static char **uris;

static void give_data(GtkWidget *widget, GdkDragContext *context, GtkSelectionData *data,
                      guint info, guint time, gpointer user_data) {
    (void)widget, (void)context, (void)info, (void)time, (void)user_data;
    gtk_selection_data_set_uris(data, uris);
}

static void drag_ended(GtkWidget *widget, GdkDragContext *context, gpointer user_data) {
    (void)widget, (void)context, (void)user_data;
    printf("drag-end\n");
    fflush(stdout);
}

static gboolean mapped(GtkWidget *widget, GdkEvent *event, gpointer user_data) {
    (void)widget, (void)event, (void)user_data;
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: drag-source X Y FILE...\n");
        return 2;
    }
    gtk_init(NULL, NULL);
    uris = g_new0(char *, (gsize)argc - 2);
    for (int i = 3; i < argc; ++i) {
        /* Made absolute first: a URI names an absolute path. */
        GFile *file = g_file_new_for_commandline_arg(argv[i]);
        uris[i - 3] = g_file_get_uri(file);
        g_object_unref(file);
    }

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget *area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, NULL, 0, GDK_ACTION_COPY);
    gtk_drag_source_add_uri_targets(area);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(give_data), NULL);
    g_signal_connect(area, "drag-end", G_CALLBACK(drag_ended), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    g_strfreev(uris);
    return 0;
}
