/* drop-target X Y: a small window at (X, Y) that takes drops as another application would and
 * prints, for each drop, one line per offered type it reads: the type and the data in base64
 * ("text/uri-list BASE64", then "text/plain BASE64"), then "dropped". Prints "ready" once the
 * window is on screen and "over" at each motion of a drag over it. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *wanted[] = {"text/uri-list", "text/plain"};
enum { wanted_count = 2 };

/* The types of the drop under way still to be read, in order. */
static int next_wanted;

static gboolean offered(GdkDragContext *context, const char *type) {
    for (GList *t = gdk_drag_context_list_targets(context); t != NULL; t = t->next) {
        char *name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
        const gboolean same = strcmp(name, type) == 0;
        g_free(name);
        if (same) return TRUE;
    }
    return FALSE;
}

/* Asks for the next offered type, or ends the drop when all were read. */
static void read_next(GtkWidget *widget, GdkDragContext *context, guint time) {
    while (next_wanted < wanted_count && !offered(context, wanted[next_wanted])) ++next_wanted;
    if (next_wanted < wanted_count) {
        gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(wanted[next_wanted]),
                          time);
        return;
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
    printf("dropped\n");
    fflush(stdout);
}

static gboolean dropped(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time,
                        gpointer user_data) {
    (void)x, (void)y, (void)user_data;
    next_wanted = 0;
    read_next(widget, context, time);
    return TRUE;
}

static void received(GtkWidget *widget, GdkDragContext *context, gint x, gint y,
                     GtkSelectionData *data, guint info, guint time, gpointer user_data) {
    (void)x, (void)y, (void)info, (void)user_data;
    gint length = 0;
    const guchar *bytes = gtk_selection_data_get_data_with_length(data, &length);
    char *encoded = g_base64_encode(bytes, length > 0 ? (gsize)length : 0);
    printf("%s %s\n", wanted[next_wanted], encoded);
    fflush(stdout);
    g_free(encoded);
    ++next_wanted;
    read_next(widget, context, time);
}

static gboolean moved(GtkWidget *widget, GdkDragContext *context, gint x, gint y, guint time,
                      gpointer user_data) {
    (void)widget, (void)context, (void)x, (void)y, (void)time, (void)user_data;
    printf("over\n");
    fflush(stdout);
    return FALSE; /* GTK's default motion handling answers the source */
}

static gboolean mapped(GtkWidget *widget, GdkEvent *event, gpointer user_data) {
    (void)widget, (void)event, (void)user_data;
    printf("ready\n");
    fflush(stdout);
    return FALSE;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: drop-target X Y\n");
        return 2;
    }
    gtk_init(NULL, NULL);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drop-target");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), atoi(argv[1]), atoi(argv[2]));
    GtkWidget *area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry targets[] = {{(char *)"text/uri-list", 0, 0}, {(char *)"text/plain", 0, 1}};
    gtk_drag_dest_set(area, GTK_DEST_DEFAULT_MOTION, targets, G_N_ELEMENTS(targets),
                      GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    g_signal_connect(area, "drag-motion", G_CALLBACK(moved), NULL);
    g_signal_connect(area, "drag-drop", G_CALLBACK(dropped), NULL);
    g_signal_connect(area, "drag-data-received", G_CALLBACK(received), NULL);
    g_signal_connect(window, "map-event", G_CALLBACK(mapped), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
