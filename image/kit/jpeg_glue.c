/*
 * Wraps libjpeg behind handles that each hold the codec object, an error manager, a 64 KiB buffer
 * and the caller's QvJpegIo, which the callbacks reach through client_data or the error manager. A
 * reader is driven as create, header, start, then rows; a writer as create, start, rows, finish.
 * Each public call that enters libjpeg sets its own setjmp first, because both the error hook and
 * the progress monitor longjmp to whatever err.jump last saved. The source manager refills from
 * io->read and the destination manager flushes to io->write.
 */
#include "image/kit/jpeg_glue.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <jerror.h>

#define QV_JPEG_BUFFER 65536

/* pub must stay first: the error hook casts cinfo->err, which points at pub, back to the whole
   QvJpegError. */
typedef struct QvJpegError {
    struct jpeg_error_mgr pub;
    jmp_buf jump;
    QvJpegIo* io;
} QvJpegError;

struct QvJpegRead {
    struct jpeg_decompress_struct cinfo;
    QvJpegError err;
    struct jpeg_source_mgr src;
    struct jpeg_progress_mgr progress;
    int max_scans;
    /* Set once jpeg_create_decompress has returned, so destroy only releases libjpeg state that
       exists. */
    int created;
    unsigned char buffer[QV_JPEG_BUFFER];
};

struct QvJpegWrite {
    struct jpeg_compress_struct cinfo;
    QvJpegError err;
    struct jpeg_destination_mgr dest;
    int created;
    unsigned char buffer[QV_JPEG_BUFFER];
};

static void qv_jpeg_error_exit(j_common_ptr cinfo) {
    QvJpegError* err = (QvJpegError*)cinfo->err;
    /* The text goes into the caller's buffer before the jump, so the C++ side can report it. */
    if (err->io) (*cinfo->err->format_message)(cinfo, err->io->message);
    longjmp(err->jump, 1);
}

/* Warnings and traces are discarded instead of being printed. */
static void qv_jpeg_output_message(j_common_ptr cinfo) { (void)cinfo; }

static void qv_jpeg_error_init(QvJpegError* err, QvJpegIo* io) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = qv_jpeg_error_exit;
    err->pub.output_message = qv_jpeg_output_message;
    err->io = io;
}

/* ---- reading ---- */

static void qv_src_init(j_decompress_ptr cinfo) { (void)cinfo; }

static boolean qv_src_fill(j_decompress_ptr cinfo) {
    QvJpegRead* r = (QvJpegRead*)cinfo->client_data;
    QvJpegIo* io = r->err.io;
    size_t n = io->read(io->context, r->buffer, QV_JPEG_BUFFER);
    if (n == 0) {
        /* The data ended: an end marker lets libjpeg finish with what it has. */
        WARNMS(cinfo, JWRN_JPEG_EOF);
        /* Every later call at the end hands back the same two bytes, so the buffer is never left
           empty; the warning's text goes to the silent output_message hook. */
        r->buffer[0] = 0xFF;
        r->buffer[1] = JPEG_EOI;
        n = 2;
    }
    cinfo->src->next_input_byte = r->buffer;
    cinfo->src->bytes_in_buffer = n;
    return TRUE;
}

static void qv_src_skip(j_decompress_ptr cinfo, long count) {
    struct jpeg_source_mgr* src = cinfo->src;
    if (count <= 0) return;
    /* Refills until the remaining skip fits: skipping 100 with 30 buffered subtracts 30, refills
       65536 bytes, then advances 70. */
    while ((size_t)count > src->bytes_in_buffer) {
        count -= (long)src->bytes_in_buffer;
        (void)(*src->fill_input_buffer)(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= (size_t)count;
}

static void qv_src_term(j_decompress_ptr cinfo) { (void)cinfo; }

static void qv_progress(j_common_ptr cinfo) {
    QvJpegRead* r = (QvJpegRead*)cinfo->client_data;
    /* With max_scans 100, starting scan 101 fails through the error jump with "too many scans". */
    if (cinfo->is_decompressor && r->cinfo.input_scan_number > r->max_scans) {
        if (r->err.io) snprintf(r->err.io->message, sizeof r->err.io->message, "too many scans");
        longjmp(r->err.jump, 1);
    }
}

/* The parts of setting up that can fail, under their own setjmp. */
static int qv_jpeg_read_init(QvJpegRead* r, long max_memory) {
    /* Returns 0 if libjpeg errors while creating; created then stays 0. */
    if (setjmp(r->err.jump)) return 0;
    jpeg_create_decompress(&r->cinfo);
    r->created = 1;
    /* Lets the source and progress callbacks, which receive only cinfo, find the handle. */
    r->cinfo.client_data = r;
    /* Must follow creation, since the memory manager is made by jpeg_create_decompress. */
    r->cinfo.mem->max_memory_to_use = max_memory;
    return 1;
}

QvJpegRead* qv_jpeg_read_create(QvJpegIo* io, int max_scans, long max_memory) {
    /* calloc leaves created at 0 and every callback pointer null until set below. */
    QvJpegRead* r = (QvJpegRead*)calloc(1, sizeof *r);
    if (!r) return NULL;
    qv_jpeg_error_init(&r->err, io);
    /* Must be set before creation, which reports its own failures through it. */
    r->cinfo.err = &r->err.pub;
    if (!qv_jpeg_read_init(r, max_memory)) {
        qv_jpeg_read_destroy(r);
        return NULL;
    }
    r->src.init_source = qv_src_init;
    r->src.fill_input_buffer = qv_src_fill;
    r->src.skip_input_data = qv_src_skip;
    r->src.resync_to_restart = jpeg_resync_to_restart;
    r->src.term_source = qv_src_term;
    r->cinfo.src = &r->src;
    r->max_scans = max_scans;
    r->progress.progress_monitor = qv_progress;
    r->cinfo.progress = &r->progress;
    return r;
}

int qv_jpeg_read_header(QvJpegRead* r, QvJpegInfo* info) {
    if (setjmp(r->err.jump)) return 0;
    /* TRUE requires an image, so a tables-only stream errors and gives 0. */
    jpeg_read_header(&r->cinfo, TRUE);
    memset(info, 0, sizeof *info);
    info->width = r->cinfo.image_width;
    info->height = r->cinfo.image_height;
    info->components = r->cinfo.num_components;
    /* YCbCr, RGB and any other space are offered as BGR. */
    switch (r->cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE: info->color = QV_JPEG_GRAY; break;
        case JCS_CMYK:
        case JCS_YCCK: info->color = QV_JPEG_CMYK; break;
        default: info->color = QV_JPEG_BGR; break;
    }
    /* Without a JFIF marker the density fields keep the zeros from memset. */
    if (r->cinfo.saw_JFIF_marker) {
        info->density_unit = r->cinfo.density_unit;
        info->x_density = r->cinfo.X_density;
        info->y_density = r->cinfo.Y_density;
    }
    info->adobe_inverted = r->cinfo.saw_Adobe_marker;
    return 1;
}

int qv_jpeg_read_start(QvJpegRead* r, int color, int* components) {
    if (setjmp(r->err.jump)) return 0;
    /* Any value other than GRAY or CMYK selects libjpeg-turbo's BGR extension. */
    r->cinfo.out_color_space = color == QV_JPEG_GRAY ? JCS_GRAYSCALE : color == QV_JPEG_CMYK ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&r->cinfo);
    *components = r->cinfo.output_components;
    return 1;
}

/* The row loop runs in a frame of its own, which a longjmp simply abandons. */
static int qv_jpeg_read_loop(QvJpegRead* r, unsigned char** rows, uint32_t n) {
    uint32_t got = 0;
    while (got < n) {
        JDIMENSION k = jpeg_read_scanlines(&r->cinfo, rows + got, n - got);
        /* A call that yields no rows returns 0 instead of looping forever. */
        if (k == 0) return 0;
        got += k;
    }
    return 1;
}

int qv_jpeg_read_rows(QvJpegRead* r, unsigned char** rows, uint32_t n) {
    if (setjmp(r->err.jump)) return 0;
    return qv_jpeg_read_loop(r, rows, n);
}

void qv_jpeg_read_destroy(QvJpegRead* r) {
    if (!r) return;
    if (r->created) jpeg_destroy_decompress(&r->cinfo);
    free(r);
}

/* ---- writing ---- */

static void qv_dest_init(j_compress_ptr cinfo) {
    QvJpegWrite* w = (QvJpegWrite*)cinfo->client_data;
    /* Output starts with the whole buffer free. */
    cinfo->dest->next_output_byte = w->buffer;
    cinfo->dest->free_in_buffer = QV_JPEG_BUFFER;
}

static boolean qv_dest_empty(j_compress_ptr cinfo) {
    QvJpegWrite* w = (QvJpegWrite*)cinfo->client_data;
    QvJpegIo* io = w->err.io;
    /* A failed write becomes a libjpeg error, so the running public call returns 0. */
    if (!io->write(io->context, w->buffer, QV_JPEG_BUFFER)) ERREXIT(cinfo, JERR_FILE_WRITE);
    cinfo->dest->next_output_byte = w->buffer;
    cinfo->dest->free_in_buffer = QV_JPEG_BUFFER;
    return TRUE;
}

static void qv_dest_term(j_compress_ptr cinfo) {
    QvJpegWrite* w = (QvJpegWrite*)cinfo->client_data;
    QvJpegIo* io = w->err.io;
    /* Only the filled part is written: with 1000 bytes free, 64536 go out. */
    const size_t n = QV_JPEG_BUFFER - cinfo->dest->free_in_buffer;
    if (n > 0 && !io->write(io->context, w->buffer, n)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

static int qv_jpeg_write_init(QvJpegWrite* w) {
    if (setjmp(w->err.jump)) return 0;
    jpeg_create_compress(&w->cinfo);
    w->created = 1;
    w->cinfo.client_data = w;
    return 1;
}

QvJpegWrite* qv_jpeg_write_create(QvJpegIo* io) {
    QvJpegWrite* w = (QvJpegWrite*)calloc(1, sizeof *w);
    if (!w) return NULL;
    qv_jpeg_error_init(&w->err, io);
    w->cinfo.err = &w->err.pub;
    if (!qv_jpeg_write_init(w)) {
        qv_jpeg_write_destroy(w);
        return NULL;
    }
    w->dest.init_destination = qv_dest_init;
    w->dest.empty_output_buffer = qv_dest_empty;
    w->dest.term_destination = qv_dest_term;
    w->cinfo.dest = &w->dest;
    return w;
}

int qv_jpeg_write_start(QvJpegWrite* w, const QvJpegSpec* s) {
    if (setjmp(w->err.jump)) return 0;
    w->cinfo.image_width = s->width;
    w->cinfo.image_height = s->height;
    /* Any colour other than GRAY is fed as 3-byte BGR. */
    w->cinfo.input_components = s->color == QV_JPEG_GRAY ? 1 : 3;
    w->cinfo.in_color_space = s->color == QV_JPEG_GRAY ? JCS_GRAYSCALE : JCS_EXT_BGR;
    /* set_defaults picks the JPEG colour space from in_color_space and resets the tables, so
       quality must come after it; TRUE limits quantizers to baseline values. */
    jpeg_set_defaults(&w->cinfo);
    jpeg_set_quality(&w->cinfo, s->quality, TRUE);
    w->cinfo.write_JFIF_header = TRUE;
    /* Dots per inch, clamped to 16 bits: 70000 is written as 65535. */
    w->cinfo.density_unit = 1;
    w->cinfo.X_density = (UINT16)(s->x_dpi > 65535 ? 65535 : s->x_dpi);
    w->cinfo.Y_density = (UINT16)(s->y_dpi > 65535 ? 65535 : s->y_dpi);
    /* TRUE writes a complete table set. */
    jpeg_start_compress(&w->cinfo, TRUE);
    return 1;
}

static int qv_jpeg_write_loop(QvJpegWrite* w, unsigned char** rows, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        JDIMENSION k = jpeg_write_scanlines(&w->cinfo, rows + done, n - done);
        if (k == 0) return 0;
        done += k;
    }
    return 1;
}

int qv_jpeg_write_rows(QvJpegWrite* w, unsigned char** rows, uint32_t n) {
    if (setjmp(w->err.jump)) return 0;
    return qv_jpeg_write_loop(w, rows, n);
}

int qv_jpeg_write_finish(QvJpegWrite* w) {
    if (setjmp(w->err.jump)) return 0;
    /* Flushes through qv_dest_term, so a failing final write also returns 0. */
    jpeg_finish_compress(&w->cinfo);
    return 1;
}

void qv_jpeg_write_destroy(QvJpegWrite* w) {
    if (!w) return;
    if (w->created) jpeg_destroy_compress(&w->cinfo);
    free(w);
}
