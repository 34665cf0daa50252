/* fake-file-manager RECORD: stands in for the desktop's file manager on the session bus. It
 * owns org.freedesktop.FileManager1 and writes the URIs of every ShowItems call to RECORD, one
 * per line; it prints "ready" once the name is owned and runs until it is terminated. */
#include <gio/gio.h>
#include <stdio.h>

/* The interface's method signatures: both take an array of URIs and a startup id, and neither has
   an out argument, which is why the handler can reply with an empty result. */
static const char introspection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "<method name='ShowFolders'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

static const char *record_path;

/* Serves both methods: each URI becomes a line that starts with the method name, so a reader can
   tell ShowItems from ShowFolders. */
static void call(GDBusConnection *connection, const char *sender, const char *object_path,
                 const char *interface, const char *method, GVariant *parameters,
                 GDBusMethodInvocation *invocation, gpointer data) {
    (void)connection, (void)sender, (void)object_path, (void)interface, (void)data;
    /* Opened to append and closed again for each call, so earlier lines stay and the new ones are
       flushed before the reply goes out: a caller that has its answer can read them. */
    FILE *record = fopen(record_path, "a");
    if (record) {
        GVariantIter *uris;
        const char *uri;
        /* The strings are borrowed from the parameters and must not be freed; the iterator is
           owned here and must be. */
        g_variant_get(parameters, "(as&s)", &uris, NULL);
        while (g_variant_iter_next(uris, "&s", &uri)) fprintf(record, "%s %s\n", method, uri);
        g_variant_iter_free(uris);
        fclose(record);
    }
    /* Also reached when the record could not be opened, so the caller is not left waiting. */
    g_dbus_method_invocation_return_value(invocation, NULL);
}

/* Runs once the bus connection is there but before the name is requested, so the object is already
   registered when a client can first reach it by name. */
static void acquired(GDBusConnection *connection, const char *name, gpointer data) {
    (void)name;
    static const GDBusInterfaceVTable vtable = {call, NULL, NULL, {0}};
    GDBusNodeInfo *node = data;
    g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                      node->interfaces[0], &vtable, NULL, NULL, NULL);
}

static void name_owned(GDBusConnection *connection, const char *name, gpointer data) {
    (void)connection, (void)name, (void)data;
    printf("ready\n");
    fflush(stdout);
}

/* GIO calls this when there is no bus connection, and also when another process holds the name, so
   a test gets a failed exit instead of waiting for "ready". */
static void name_lost(GDBusConnection *connection, const char *name, gpointer data) {
    (void)connection, (void)data;
    fprintf(stderr, "fake-file-manager: could not own %s\n", name);
    exit(1);
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fake-file-manager RECORD\n");
        return 2;
    }
    record_path = argv[1];
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(introspection, NULL);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
                   acquired, name_owned, name_lost, node, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
