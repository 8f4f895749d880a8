// One-shot buffer codecs behind the QVComp_* builtins: zlib-format data
// (RFC 1950), raw deflate data (RFC 1951) and bzip2 streams, each compressed
// or decompressed whole in one call into an output of bounded capacity.
//
// The output grows on demand up to the capacity, so a large capacity costs
// memory only for what the data actually gives. Every function returns the
// result code that the builtins hand to scripts:
//
//   zlib format      0 ok, -1 out of memory, -2 output too small,
//                    -3 bad parameter (level), -4 corrupt data, -99 other
//   bzip2 compress   0 ok, -1 out of memory, -2 bad parameter (block size),
//                    -3 output too small, -99 other
//   bzip2 decompress 0 ok, -1 out of memory, -2 bad parameter, -3 output too
//                    small, -4 corrupt data or no bzip2 signature, -99 other
//                    (such as data that ends inside the stream)
//   raw deflate      0 ok, otherwise zlib's own code (-2 Z_STREAM_ERROR,
//                    -3 Z_DATA_ERROR, -4 Z_MEM_ERROR, -5 Z_BUF_ERROR for
//                    data that ends inside a block), COMP_ERR_INIT (-97)
//                    when zlib refuses the parameters, COMP_ERR_GROW (-98)
//                    when the output cannot grow
//
// The raw deflate pair never fails for lack of room: it keeps the first
// `capacity` bytes and counts all that the data gives (`produced`), so a
// caller can tell that the output was cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/deflate_codec.h"  // COMP_ERR_INIT, COMP_ERR_GROW

enum : int32_t {
    COMP_OK = 0,
    COMP_ERR_MEMORY = -1,
    COMP_ERR_OTHER = -99,
};

// What a call produced: the first `kept` bytes in `data` (malloc'd, at most
// the capacity; null when nothing was kept) and the count of every byte the
// data gave. `allocated` is the size of `data`'s block.
struct CompOutput {
    unsigned char* data = nullptr;
    size_t kept = 0;
    uint64_t produced = 0;
    size_t allocated = 0;

    CompOutput() = default;
    ~CompOutput() { std::free(data); }
    CompOutput(const CompOutput&) = delete;
    CompOutput& operator=(const CompOutput&) = delete;
};

// zlib format. The compressor gives exactly what zlib's compress2 gives
// (window bits 15, memory level 8, default strategy); `level` is -1 to 9.
int32_t Comp_GzipCompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                                CompOutput* out);
// The data must be one complete zlib stream within `capacity` bytes (bytes
// behind the stream are ignored), else -2 (output too small) or -4 (corrupt or
// cut data).
int32_t Comp_GzipUncompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out);

// Raw deflate: one complete stream (window bits -15, memory level = the level
// clamped to 1..9, default strategy).
int32_t Comp_ZipDeflateBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                              CompOutput* out);
// Inflates raw deflate data. A stream that reaches its final block succeeds
// (bytes behind it are ignored); so does data that ends at a block boundary
// without a final block, the form full-flushed pieces take. Data that ends
// inside a block gives Z_BUF_ERROR.
int32_t Comp_ZipInflateBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out);

// bzip2 with block size `level` (1 to 9, in units of 100,000 bytes) and work
// factor 30; gives exactly what BZ2_bzBuffToBuffCompress gives.
int32_t Comp_Bz2CompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, int32_t level,
                               CompOutput* out);
// Decompresses a bzip2 stream, and the streams that follow it back to back
// (as bzip2 and parallel compressors write them); other bytes behind a
// complete stream are ignored.
int32_t Comp_Bz2UncompressBuffer(const unsigned char* input, size_t inputLength, size_t capacity, CompOutput* out);
