/* The libpng calls of the PNG codec. libpng reports errors by longjmp, so
 * every call that can fail runs here, in C, under its own setjmp in a frame
 * that owns nothing; the C++ side gets 0 and a message instead, and its own
 * buffers are never jumped over. The read and write callbacks of the C++
 * side return normally in every case; failures they report are raised as
 * libpng errors here. */
#ifndef QV_IMAGE_KIT_PNG_GLUE_H
#define QV_IMAGE_KIT_PNG_GLUE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Byte transport of one decode or encode. read and write give 1 when all n
 * bytes were moved. */
typedef struct QvPngIo {
    void* context;
    int (*read)(void* context, unsigned char* buffer, size_t n);
    int (*write)(void* context, const unsigned char* buffer, size_t n);
    char message[160]; /* the last libpng error */
} QvPngIo;

typedef struct QvPngRead QvPngRead;
typedef struct QvPngWrite QvPngWrite;

/* Transforms asked of the reader (bits of qv_png_read_setup's flags). */
enum {
    QV_PNG_BGR = 2,           /* blue before red */
    QV_PNG_PACKING = 4,       /* 1, 2, 4-bit samples one per byte */
    QV_PNG_GRAY_TO_8 = 8,     /* 1, 2, 4-bit grey scaled to 8 bits */
    QV_PNG_TRNS_TO_ALPHA = 16 /* a tRNS chunk becomes an alpha channel */
};

typedef struct QvPngHeader {
    uint32_t width, height;
    int bit_depth, color_type, interlace;
    int has_trns;
    /* the palette (color type 3) */
    int palette_count;
    unsigned char palette[256][3];
    /* per-entry alpha of a palette image, and how many entries have one */
    int trans_count;
    unsigned char trans_alpha[256];
    /* physical resolution; unit 1 = metre */
    int has_phys, phys_unit;
    uint32_t phys_x, phys_y;
} QvPngHeader;

/* Null when memory runs out. The limits bound the dimensions before any
 * pixel memory is taken. */
QvPngRead* qv_png_read_create(QvPngIo* io, uint32_t max_width, uint32_t max_height);
/* Signature and the chunks up to the first image data; fills the header. */
int qv_png_read_info(QvPngRead* r, QvPngHeader* header);
/* Applies the transforms; gives the bytes per transformed row and the
 * number of channels. */
int qv_png_read_setup(QvPngRead* r, int flags, size_t* row_bytes, int* channels);
/* Reads the next n rows of a non-interlaced image. */
int qv_png_read_rows(QvPngRead* r, unsigned char** rows, uint32_t n);
/* Reads the whole image (every interlace pass) into the rows. */
int qv_png_read_image(QvPngRead* r, unsigned char** rows);
void qv_png_read_destroy(QvPngRead* r);

typedef struct QvPngWriteSpec {
    uint32_t width, height;
    int bit_depth, color_type;
    int bgr;
    int palette_count;
    const unsigned char (*palette)[3];
    int trans_count; /* palette images: alpha of entries 0.. */
    const unsigned char* trans_alpha;
    int has_trans_color; /* other images: one transparent colour */
    uint16_t trans_red, trans_green, trans_blue, trans_gray;
    uint32_t ppm_x, ppm_y; /* pixels per metre, 0: no pHYs */
    int compression_level; /* zlib level, -1 default */
    int filters;           /* libpng filter mask, 0 default */
} QvPngWriteSpec;

QvPngWrite* qv_png_write_create(QvPngIo* io);
int qv_png_write_start(QvPngWrite* w, const QvPngWriteSpec* spec);
int qv_png_write_rows(QvPngWrite* w, unsigned char** rows, uint32_t n);
int qv_png_write_end(QvPngWrite* w);
void qv_png_write_destroy(QvPngWrite* w);

#ifdef __cplusplus
}
#endif

#endif
