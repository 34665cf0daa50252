/* quorivane-screen-share [--interval MS] [--count N] [--save FILE.ppm] X Y WIDTH HEIGHT
 * Reads a rectangle of the X screen (the root window: under Xvfb, with no compositor, what
 * the screen shows) again and again and prints, a line per reading,
 *   T PICTURE TOTAL HASH
 * T the wall-clock time the reading began (ms since the epoch, as node's Date.now()),
 * PICTURE the pixels of the rectangle in the benchmark pictures' colour, TOTAL its pixels,
 * HASH a hash of all its pixels (FNV-1a, hex): equal in two readings when the screen did not
 * change between them (a page that did not follow a scroll).
 * The benchmark pictures (bench/test_pictures.mjs) are spring green, a hue no element of the
 * app's page nor of a GTK window uses: see picture_colour() for the band, which their
 * thumbnails and the scaled copies on screen stay within.
 * --interval: the time from one reading's start to the next (default 100 ms; 0 reads back to
 * back). --count: stops after N readings (default 0: until stopped by SIGTERM or SIGINT, or
 * until stdout is closed). --save: writes the last reading as a binary PPM.
 * Exit status 1 when the display cannot be opened or the rectangle cannot be read. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stopping = 0;

static void stop(int signal_number) {
    (void)signal_number;
    stopping = 1;
}

static double wall_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static double monotonic_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The pictures are drawn with red 0-48, green 176-255, blue 72-136; scaled down, blended at a
 * tile's rounded edge or smoothed, they stay near that. Nothing else on these screens is this
 * green: the page's palette is gold, dark red, navy and greys, GTK's default theme blue and
 * greys. */
static int picture_colour(unsigned r, unsigned g, unsigned b) {
    return g >= 150 && r <= 90 && b >= 50 && b <= 165 && g >= r + 100 && g >= b + 40;
}

static int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

static long parse_long(const char *text, const char *what) {
    char *end;
    errno = 0;
    const long value = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') {
        fprintf(stderr, "quorivane-screen-share: %s is not a number: %s\n", what, text);
        exit(2);
    }
    return value;
}

static void save_ppm(const char *path, XImage *image) {
    FILE *out = fopen(path, "wb");
    if (out == NULL) {
        perror(path);
        return;
    }
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {(unsigned char)((p & image->red_mask) >> rs),
                                          (unsigned char)((p & image->green_mask) >> gs),
                                          (unsigned char)((p & image->blue_mask) >> bs)};
            fwrite(rgb, 1, 3, out);
        }
    }
    fclose(out);
}

/* The picture-coloured pixels of `image`, read straight from its bytes when it has 32 bits a
 * pixel (Xvfb's depth 24), else through XGetPixel; and a hash of all its pixels. */
static long count_picture(XImage *image, unsigned long long *hash) {
    unsigned long long h = 14695981039346656037ULL;
    const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask),
              bs = shift_of(image->blue_mask);
    long count = 0;
    for (int y = 0; y < image->height; ++y) {
        if (image->bits_per_pixel == 32) {
            const unsigned int *row = (const unsigned int *)(image->data + (long)y * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x) {
                const unsigned int p = row[x];
                h = (h ^ p) * 1099511628211ULL;
                count += picture_colour((p & image->red_mask) >> rs, (p & image->green_mask) >> gs,
                                        (p & image->blue_mask) >> bs);
            }
        } else {
            for (int x = 0; x < image->width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                h = (h ^ p) * 1099511628211ULL;
                count += picture_colour((p & image->red_mask) >> rs, (p & image->green_mask) >> gs,
                                        (p & image->blue_mask) >> bs);
            }
        }
    }
    *hash = h;
    return count;
}

int main(int argc, char **argv) {
    long interval = 100, count = 0;
    const char *save = NULL;
    long rect[4];
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--interval") == 0 && i + 1 < argc) {
            interval = parse_long(argv[++i], "--interval");
        } else if (strcmp(argv[i], "--count") == 0 && i + 1 < argc) {
            count = parse_long(argv[++i], "--count");
        } else if (strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
            save = argv[++i];
        } else if (positional < 4) {
            rect[positional++] = parse_long(argv[i], "the rectangle");
        } else {
            positional = 5;
        }
    }
    if (positional != 4 || rect[2] <= 0 || rect[3] <= 0 || interval < 0 || count < 0) {
        fprintf(stderr, "usage: quorivane-screen-share [--interval MS] [--count N] [--save FILE.ppm] "
                        "X Y WIDTH HEIGHT\n");
        return 2;
    }

    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "quorivane-screen-share: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int x = (int)rect[0], y = (int)rect[1];
    const unsigned width = (unsigned)rect[2], height = (unsigned)rect[3];

    /* Shared memory saves copying every reading through the socket: a reading of 1200 × 800
     * then takes a few milliseconds. */
    XShmSegmentInfo shm = {0};
    XImage *image = NULL;
    if (XShmQueryExtension(display)) {
        image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen),
                                ZPixmap, NULL, &shm, width, height);
        if (image != NULL) {
            shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
            shm.shmaddr = image->data = shm.shmid < 0 ? NULL : shmat(shm.shmid, NULL, 0);
            shm.readOnly = False;
            if (shm.shmaddr == NULL || shm.shmaddr == (void *)-1) {
                image->data = NULL;
                XDestroyImage(image);
                image = NULL;
            } else if (!XShmAttach(display, &shm)) {
                image->data = NULL;
                XDestroyImage(image);
                shmdt(shm.shmaddr);
                image = NULL;
            }
            XSync(display, False);
            /* Removed now, so that it goes with this process however it ends. */
            if (shm.shmid >= 0) shmctl(shm.shmid, IPC_RMID, NULL);
        }
    }

    signal(SIGTERM, stop);
    signal(SIGINT, stop);
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, NULL, _IOLBF, 0);

    XImage *last = NULL;
    for (long n = 0; !stopping && (count == 0 || n < count); ++n) {
        const double began = monotonic_ms();
        const double at = wall_ms();
        XImage *reading = image;
        if (image != NULL) {
            if (!XShmGetImage(display, root, image, x, y, AllPlanes)) reading = NULL;
        } else {
            if (last != NULL) XDestroyImage(last);
            reading = last = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
        }
        if (reading == NULL) {
            fprintf(stderr, "quorivane-screen-share: cannot read %ux%u at %d,%d\n", width, height, x, y);
            return 1;
        }
        unsigned long long hash;
        const long picture = count_picture(reading, &hash);
        if (printf("%.1f %ld %ld %016llx\n", at, picture, (long)width * height, hash) < 0) break;
        if (save != NULL && (count != 0 && n + 1 == count)) save_ppm(save, reading);
        const double wait = interval - (monotonic_ms() - began);
        if (wait > 0 && !stopping && (count == 0 || n + 1 < count)) {
            const struct timespec pause = {(time_t)(wait / 1e3), (long)(((long)wait % 1000) * 1e6)};
            nanosleep(&pause, NULL);
        }
    }
    if (save != NULL && count == 0) save_ppm(save, image != NULL ? image : last);
    if (image != NULL) {
        XShmDetach(display, &shm);
        XDestroyImage(image);
        shmdt(shm.shmaddr);
    } else if (last != NULL) {
        XDestroyImage(last);
    }
    XCloseDisplay(display);
    return 0;
}
