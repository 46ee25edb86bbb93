// SPDX-License-Identifier: Apache-2.0
// Paints the shell's stage offscreen straight into shared memory that the
// caller passed as a file descriptor: GJS can only hand copies of buffers
// to the stage, so the pixels leave the shell through this one function.
// The stage function is looked up in the running shell, so that one build
// loads into Mutter 43 to 48 whatever its library's name (later versions
// take one argument more).
#define _GNU_SOURCE  // RTLD_DEFAULT
#include <dlfcn.h>
#include <gio/gio.h>
#include <math.h>
#include <stdint.h>
#include <sys/mman.h>
#include <sys/stat.h>

// cairo_rectangle_int_t, as clutter_stage_paint_to_buffer takes it.
typedef struct {
    int x, y, width, height;
} PaintRect;

typedef gboolean (*PaintToBuffer)(gpointer stage, const PaintRect* rect, float scale,
                                  uint8_t* data, int stride, unsigned format, unsigned flags,
                                  GError** error);

gboolean peerlet_paint_stage_to_fd(GObject* stage, gint x, gint y, gint width, gint height,
                                   gfloat scale, gint pixel_width, gint pixel_height, gint stride,
                                   guint format, guint flags, gint fd, GError** error);

static gboolean fail(GError** error, const char* message) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, message);
    return FALSE;
}

gboolean peerlet_paint_stage_to_fd(GObject* stage, gint x, gint y, gint width, gint height,
                                   gfloat scale, gint pixel_width, gint pixel_height, gint stride,
                                   guint format, guint flags, gint fd, GError** error) {
    GType stageType = g_type_from_name("ClutterStage");
    if (stage == NULL || stageType == 0 || !g_type_is_a(G_OBJECT_TYPE(stage), stageType)) {
        return fail(error, "not a stage");
    }
    // Mutter reads back roundf(size * scale) pixels each way: the memory
    // must be made for exactly that.
    if (width <= 0 || height <= 0 || !(scale > 0) || stride / 4 < pixel_width ||
        pixel_width != (gint)roundf((float)width * scale) ||
        pixel_height != (gint)roundf((float)height * scale) || pixel_width <= 0 ||
        pixel_height <= 0) {
        return fail(error, "bad geometry");
    }
    static PaintToBuffer paint = NULL;
    if (paint == NULL) {
        // POSIX's way to keep a function pointer that dlsym returns.
        *(void**)(&paint) = dlsym(RTLD_DEFAULT, "clutter_stage_paint_to_buffer");
    }
    if (paint == NULL) {
        return fail(error, "the shell has no clutter_stage_paint_to_buffer");
    }
    struct stat info;
    const size_t size = (size_t)stride * (size_t)pixel_height;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (size_t)info.st_size < size) {
        return fail(error, "the memory passed is too small");
    }
    void* data = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return fail(error, "cannot map the memory passed");
    }
    PaintRect rect = {x, y, width, height};
    gboolean ok = paint(stage, &rect, scale, data, stride, format, flags, error);
    munmap(data, size);
    return ok;
}
