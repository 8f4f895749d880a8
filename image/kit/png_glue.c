/*
 * Wraps libpng reading and writing behind the QvPngRead and QvPngWrite handles. Each create call
 * builds the libpng structs with the error and warning hooks below, and routes every byte through
 * the caller's QvPngIo callbacks. Each entry point that can make libpng fail sets its own setjmp,
 * so a libpng error longjmps back into that function, which then returns 0 with the text left in
 * io->message. A read goes create, read_info, read_setup, then read_rows or read_image, then
 * destroy. A write goes create, write_start, write_rows, write_end, destroy.
 */
#include "image/kit/png_glue.h"

#include <png.h>
#include <stdlib.h>
#include <string.h>

struct QvPngRead {
    png_structp png;
    png_infop info;
    QvPngIo* io;
};

struct QvPngWrite {
    png_structp png;
    png_infop info;
    QvPngIo* io;
};

/* Copies the message, truncated to fit and NUL-terminated, into the io given as the error pointer,
   then longjmps to the setjmp of the running entry point, so it never returns. */
static void qv_png_error(png_structp png, png_const_charp message) {
    QvPngIo* io = (QvPngIo*)png_get_error_ptr(png);
    if (io) {
        strncpy(io->message, message ? message : "libpng error", sizeof io->message - 1);
        io->message[sizeof io->message - 1] = 0;
    }
    png_longjmp(png, 1);
}

/* Warnings are dropped. */
static void qv_png_warning(png_structp png, png_const_charp message) {
    (void)png;
    (void)message;
}

static void qv_png_read_data(png_structp png, png_bytep data, size_t n) {
    QvPngRead* r = (QvPngRead*)png_get_io_ptr(png);
    /* A short read is raised as a libpng error, so it unwinds to the caller's setjmp like any
       other failure. */
    if (!r->io->read(r->io->context, data, n)) png_error(png, "Read Error: the data ends early");
}

static void qv_png_write_data(png_structp png, png_bytep data, size_t n) {
    QvPngWrite* w = (QvPngWrite*)png_get_io_ptr(png);
    if (!w->io->write(w->io->context, data, n)) png_error(png, "Write Error");
}

static void qv_png_flush(png_structp png) { (void)png; }

QvPngRead* qv_png_read_create(QvPngIo* io, uint32_t max_width, uint32_t max_height) {
    QvPngRead* r = (QvPngRead*)calloc(1, sizeof *r);
    if (!r) return NULL;
    r->io = io;
    /* The error pointer is io, where qv_png_error writes; the I/O pointer set below is r itself. */
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, io, qv_png_error, qv_png_warning);
    if (!r->png) {
        free(r);
        return NULL;
    }
    r->info = png_create_info_struct(r->png);
    if (!r->info) {
        png_destroy_read_struct(&r->png, NULL, NULL);
        free(r);
        return NULL;
    }
    png_set_read_fn(r->png, r, qv_png_read_data);
    /* Larger dimensions make qv_png_read_info fail. */
    png_set_user_limits(r->png, max_width, max_height);
    /* Ancillary chunks are kept small: text and unknown chunks are not
     * needed, and a file cannot make us hold more than this per chunk. */
    png_set_chunk_malloc_max(r->png, 8u << 20);
    /* At most 128 ancillary chunks are kept. */
    png_set_chunk_cache_max(r->png, 128);
    return r;
}

int qv_png_read_info(QvPngRead* r, QvPngHeader* h) {
    png_uint_32 width, height;
    int bit_depth, color_type, interlace;
    png_colorp palette;
    int count;
    png_bytep trans_alpha;
    png_color_16p trans_color;
    png_uint_32 res_x, res_y;
    int unit;
    /* Any libpng error below returns 0 here; the header may then be untouched or partly filled. */
    if (setjmp(png_jmpbuf(r->png))) return 0;
    png_read_info(r->png, r->info);
    png_get_IHDR(r->png, r->info, &width, &height, &bit_depth, &color_type, &interlace, NULL, NULL);
    /* Zeroed so that absent chunks leave the flags and counts at 0. */
    memset(h, 0, sizeof *h);
    h->width = width;
    h->height = height;
    h->bit_depth = bit_depth;
    h->color_type = color_type;
    h->interlace = interlace;
    if (png_get_PLTE(r->png, r->info, &palette, &count) && palette) {
        int i;
        if (count > 256) count = 256;
        for (i = 0; i < count; ++i) {
            h->palette[i][0] = palette[i].red;
            h->palette[i][1] = palette[i].green;
            h->palette[i][2] = palette[i].blue;
        }
        h->palette_count = count;
    }
    if (png_get_tRNS(r->png, r->info, &trans_alpha, &count, &trans_color)) {
        h->has_trns = 1;
        /* Only palette images get per-entry alpha; for other colour types just has_trns is set. */
        if (color_type == PNG_COLOR_TYPE_PALETTE && trans_alpha) {
            if (count > 256) count = 256;
            /* A negative count becomes 0, so nothing is copied. */
            if (count < 0) count = 0;
            memcpy(h->trans_alpha, trans_alpha, (size_t)count);
            h->trans_count = count;
        }
    }
    if (png_get_pHYs(r->png, r->info, &res_x, &res_y, &unit)) {
        h->has_phys = 1;
        h->phys_unit = unit;
        h->phys_x = res_x;
        h->phys_y = res_y;
    }
    return 1;
}

int qv_png_read_setup(QvPngRead* r, int flags, size_t* row_bytes, int* channels) {
    if (setjmp(png_jmpbuf(r->png))) return 0;
    /* Transforms must be set before png_read_update_info, which fixes the row size and channel
       count reported below. */
    if (flags & QV_PNG_GRAY_TO_8) png_set_expand_gray_1_2_4_to_8(r->png);
    if (flags & QV_PNG_TRNS_TO_ALPHA) png_set_tRNS_to_alpha(r->png);
    if (flags & QV_PNG_PACKING) png_set_packing(r->png);
    if (flags & QV_PNG_BGR) png_set_bgr(r->png);
    (void)png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    *row_bytes = png_get_rowbytes(r->png, r->info);
    *channels = png_get_channels(r->png, r->info);
    return 1;
}

int qv_png_read_rows(QvPngRead* r, unsigned char** rows, uint32_t n) {
    if (setjmp(png_jmpbuf(r->png))) return 0;
    png_read_rows(r->png, rows, NULL, n);
    return 1;
}

int qv_png_read_image(QvPngRead* r, unsigned char** rows) {
    if (setjmp(png_jmpbuf(r->png))) return 0;
    png_read_image(r->png, rows);
    return 1;
}

void qv_png_read_destroy(QvPngRead* r) {
    if (!r) return;
    png_destroy_read_struct(&r->png, &r->info, NULL);
    free(r);
}

QvPngWrite* qv_png_write_create(QvPngIo* io) {
    QvPngWrite* w = (QvPngWrite*)calloc(1, sizeof *w);
    if (!w) return NULL;
    w->io = io;
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, io, qv_png_error, qv_png_warning);
    if (!w->png) {
        free(w);
        return NULL;
    }
    w->info = png_create_info_struct(w->png);
    if (!w->info) {
        png_destroy_write_struct(&w->png, NULL);
        free(w);
        return NULL;
    }
    png_set_write_fn(w->png, w, qv_png_write_data, qv_png_flush);
    return w;
}

int qv_png_write_start(QvPngWrite* w, const QvPngWriteSpec* s) {
    png_color palette[256];
    png_color_16 trans;
    if (setjmp(png_jmpbuf(w->png))) return 0;
    /* Output is always non-interlaced, with the default compression and filter types. */
    png_set_IHDR(w->png, w->info, s->width, s->height, s->bit_depth, s->color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (s->palette_count > 0) {
        int i;
        /* At most 256 entries are copied, and i, the number copied, becomes the PLTE size. */
        for (i = 0; i < s->palette_count && i < 256; ++i) {
            palette[i].red = s->palette[i][0];
            palette[i].green = s->palette[i][1];
            palette[i].blue = s->palette[i][2];
        }
        png_set_PLTE(w->png, w->info, palette, i);
    }
    /* Per-entry palette alpha takes precedence over a single transparent colour. */
    if (s->trans_count > 0) {
        png_set_tRNS(w->png, w->info, (png_bytep)s->trans_alpha, s->trans_count, NULL);
    } else if (s->has_trans_color) {
        memset(&trans, 0, sizeof trans);
        trans.red = s->trans_red;
        trans.green = s->trans_green;
        trans.blue = s->trans_blue;
        trans.gray = s->trans_gray;
        png_set_tRNS(w->png, w->info, NULL, 0, &trans);
    }
    /* pHYs is written only when both resolutions are positive, always in metres. */
    if (s->ppm_x > 0 && s->ppm_y > 0) png_set_pHYs(w->png, w->info, s->ppm_x, s->ppm_y, PNG_RESOLUTION_METER);
    if (s->compression_level >= 0) png_set_compression_level(w->png, s->compression_level);
    if (s->filters) png_set_filter(w->png, PNG_FILTER_TYPE_BASE, s->filters);
    png_write_info(w->png, w->info);
    /* Set after the header is written; it applies to the rows given to qv_png_write_rows. */
    if (s->bgr) png_set_bgr(w->png);
    return 1;
}

int qv_png_write_rows(QvPngWrite* w, unsigned char** rows, uint32_t n) {
    if (setjmp(png_jmpbuf(w->png))) return 0;
    png_write_rows(w->png, rows, n);
    return 1;
}

int qv_png_write_end(QvPngWrite* w) {
    if (setjmp(png_jmpbuf(w->png))) return 0;
    /* Writes the chunks that follow the image data and closes the stream. */
    png_write_end(w->png, w->info);
    return 1;
}

void qv_png_write_destroy(QvPngWrite* w) {
    if (!w) return;
    png_destroy_write_struct(&w->png, &w->info);
    free(w);
}
