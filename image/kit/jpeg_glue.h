/* The libjpeg calls of the JPEG codec. libjpeg ends a failed call through its
 * error_exit hook; here that hook longjmps back to a setjmp in the same C
 * function that made the call, a frame that owns nothing, and the C++ side
 * sees 0 and a message. The source and destination managers call the C++
 * side's read and write functions, which always return normally. */
#ifndef QV_IMAGE_KIT_JPEG_GLUE_H
#define QV_IMAGE_KIT_JPEG_GLUE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvJpegIo {
    void* context;
    /* bytes read into the buffer, 0 at the end of the data */
    size_t (*read)(void* context, unsigned char* buffer, size_t n);
    /* 1 when all n bytes were written */
    int (*write)(void* context, const unsigned char* buffer, size_t n);
    char message[200];
} QvJpegIo;

typedef struct QvJpegRead QvJpegRead;
typedef struct QvJpegWrite QvJpegWrite;

/* Colour spaces as the glue names them. */
enum { QV_JPEG_GRAY = 1, QV_JPEG_BGR = 2, QV_JPEG_CMYK = 3 };

typedef struct QvJpegInfo {
    uint32_t width, height;
    int components;
    int color;        /* QV_JPEG_* the data is best read as */
    int density_unit; /* 0 none, 1 per inch, 2 per centimetre */
    uint32_t x_density, y_density;
    int adobe_inverted; /* CMYK stored inverted (Adobe) */
} QvJpegInfo;

/* Null when memory runs out. max_scans bounds the scans of a progressive
 * image; max_memory bounds libjpeg's own working memory. */
QvJpegRead* qv_jpeg_read_create(QvJpegIo* io, int max_scans, long max_memory);
int qv_jpeg_read_header(QvJpegRead* r, QvJpegInfo* info);
/* Starts decompression into the colour space (QV_JPEG_*); gives the output
 * components. */
int qv_jpeg_read_start(QvJpegRead* r, int color, int* components);
/* Reads n rows (after the last real row libjpeg repeats nothing: a file cut
 * short reads as grey). */
int qv_jpeg_read_rows(QvJpegRead* r, unsigned char** rows, uint32_t n);
void qv_jpeg_read_destroy(QvJpegRead* r);

typedef struct QvJpegSpec {
    uint32_t width, height;
    int color; /* QV_JPEG_GRAY or QV_JPEG_BGR */
    int quality;
    uint32_t x_dpi, y_dpi;
} QvJpegSpec;

QvJpegWrite* qv_jpeg_write_create(QvJpegIo* io);
int qv_jpeg_write_start(QvJpegWrite* w, const QvJpegSpec* spec);
int qv_jpeg_write_rows(QvJpegWrite* w, unsigned char** rows, uint32_t n);
int qv_jpeg_write_finish(QvJpegWrite* w);
void qv_jpeg_write_destroy(QvJpegWrite* w);

#ifdef __cplusplus
}
#endif

#endif
