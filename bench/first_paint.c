/* first-paint [--trace] [--timeout SECONDS] PROGRAM [ARGS...]
 * Starts PROGRAM and watches the X display (no window manager, no compositor, as under
 * Xvfb) for its window: the time from just before the program is started to the mapping of
 * its first top-level window, and to the first picture of that window that shows a painted
 * page. Each time the window's contents change (XDamage) the whole window is read back and
 * its pixels counted by colour. It counts as painted once at least 1% of its pixels have a
 * colour other than white, black (an X window nobody has drawn yet) and the colour that
 * filled the window when GTK first drew it (its theme background, shown where the web view
 * has nothing yet); the app's page brings its own colours, the bare window's page its
 * background colour.
 * Then PROGRAM is stopped with SIGTERM. Prints one line:
 *   map_ms=M paint_ms=P
 * and with --trace a line per picture read (time, share of the three commonest colours).
 * Exit status 1 when the display, the program or the window fails, or the time runs out. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* A window that went away while it was read is no failure of ours. */
static int ignore_x_errors(Display *display, XErrorEvent *error) {
    (void)display;
    (void)error;
    return 0;
}

static long window_pid(Display *display, Window window) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != NULL && format == 32 && count == 1)
        pid = (long)*(unsigned long *)data;
    if (data != NULL) XFree(data);
    return pid;
}

/* The colours of one picture of the window, every second pixel in each direction. */
typedef struct {
    unsigned long colour[3];
    long count[3];
    long total;
    long other_than; /* pixels neither white, black nor `background` */
} Census;

#define SLOTS 4096
static unsigned long slot_colour[SLOTS];
static long slot_count[SLOTS];

static int read_census(Display *display, Window window, unsigned long background, Census *out) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    XImage *image = XGetImage(display, window, 0, 0, (unsigned)attributes.width,
                              (unsigned)attributes.height, AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    memset(slot_count, 0, sizeof slot_count);
    memset(out, 0, sizeof *out);
    for (int y = 0; y < attributes.height; y += 2) {
        for (int x = 0; x < attributes.width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
            ++out->total;
            if (pixel != 0xffffff && pixel != 0 && pixel != background) ++out->other_than;
            unsigned long slot = (pixel * 2654435761u) % SLOTS;
            while (slot_count[slot] != 0 && slot_colour[slot] != pixel) slot = (slot + 1) % SLOTS;
            slot_colour[slot] = pixel;
            ++slot_count[slot];
        }
    }
    XDestroyImage(image);
    for (int s = 0; s < SLOTS; ++s) {
        for (int rank = 0; rank < 3; ++rank) {
            if (slot_count[s] > out->count[rank]) {
                for (int k = 2; k > rank; --k) {
                    out->count[k] = out->count[k - 1];
                    out->colour[k] = out->colour[k - 1];
                }
                out->count[rank] = slot_count[s];
                out->colour[rank] = slot_colour[s];
                break;
            }
        }
    }
    return out->total > 0;
}

static void stop(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child) return;
        usleep(50 * 1000);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char **argv) {
    int trace = 0;
    double timeout_ms = 60e3;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
        if (strcmp(argv[first], "--trace") == 0) {
            trace = 1;
        } else if (strcmp(argv[first], "--timeout") == 0 && first + 1 < argc) {
            timeout_ms = atof(argv[++first]) * 1e3;
        } else {
            break;
        }
    }
    if (first >= argc) {
        fprintf(stderr, "usage: first-paint [--trace] [--timeout SECONDS] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "first-paint: cannot open the display\n");
        return 1;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(display, &damage_event, &damage_error)) {
        fprintf(stderr, "first-paint: the display has no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_errors);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double start = now_ms();
    const pid_t child = fork();
    if (child < 0) {
        perror("first-paint: fork");
        return 1;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[first], argv + first);
        fprintf(stderr, "first-paint: cannot start %s: %s\n", argv[first], strerror(errno));
        _exit(127);
    }

    Window window = None;
    Damage damage = None;
    double mapped = -1, painted = -1;
    int have_background = 0;
    unsigned long background = 0;
    struct pollfd connection = {.fd = ConnectionNumber(display), .events = POLLIN};
    while (painted < 0) {
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            fprintf(stderr, "first-paint: %s ended before its first paint\n", argv[first]);
            return 1;
        }
        const double left = start + timeout_ms - now_ms();
        if (left <= 0) {
            fprintf(stderr, "first-paint: no paint within %.0f s\n", timeout_ms / 1e3);
            stop(child);
            return 1;
        }
        if (XPending(display) == 0) {
            poll(&connection, 1, left < 100 ? (int)left + 1 : 100);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        int look = 0;
        if (event.type == MapNotify && window == None && !event.xmap.override_redirect &&
            event.xmap.event == root && window_pid(display, event.xmap.window) == child) {
            mapped = now_ms();
            window = event.xmap.window;
            damage = XDamageCreate(display, window, XDamageReportNonEmpty);
            look = 1; /* drawn before the damage was watched */
        } else if (event.type == damage_event + XDamageNotify &&
                   ((XDamageNotifyEvent *)&event)->damage == damage) {
            XDamageSubtract(display, damage, None, None);
            look = 1;
        }
        if (!look) continue;
        const double at = now_ms();
        Census census;
        if (!read_census(display, window, background, &census)) continue;
        /* The first colour that fills (nearly) the whole window and is not the black of an
         * X window nobody has drawn yet is the GTK window's background. */
        if (!have_background && census.colour[0] != 0 &&
            census.count[0] * 100 >= census.total * 99) {
            background = census.colour[0];
            have_background = 1;
            read_census(display, window, background, &census);
        }
        if (trace) {
            printf("%8.1f ms:", at - start);
            for (int rank = 0; rank < 3 && census.count[rank] > 0; ++rank)
                printf("  #%06lx %5.1f%%", census.colour[rank],
                       100.0 * (double)census.count[rank] / (double)census.total);
            printf("  (not white, black or #%06lx: %.1f%%)\n", background,
                   100.0 * (double)census.other_than / (double)census.total);
        }
        if (have_background && census.other_than * 100 >= census.total) painted = at;
    }
    if (damage != None) XDamageDestroy(display, damage);
    stop(child);
    XCloseDisplay(display);
    printf("map_ms=%.1f paint_ms=%.1f\n", mapped - start, painted - start);
    return 0;
}
