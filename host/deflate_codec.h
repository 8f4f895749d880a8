// Raw deflate block codec (RFC 1951 data without zlib or gzip wrapper).
//
// On entry *outputSize holds the output's capacity (when the pointer is
// given); on return it holds the number of bytes the data produced, which may
// exceed the capacity (only the first capacity bytes are stored). *inputSize
// is reduced by the input bytes that were not consumed.
//
// Results: 0 on success; zlib's error code (Z_STREAM_ERROR -2, Z_DATA_ERROR -3,
// Z_MEM_ERROR -4, Z_NEED_DICT 2) when zlib fails, the bytes produced so far
// still being delivered; COMP_ERR_INIT when the zlib stream cannot be
// initialised; COMP_ERR_GROW when working memory cannot grow; COMP_ERR_ALLOC
// when the stream record cannot be allocated. Comp_InflateBuffer gives 1
// (Z_STREAM_END) for data that reaches the end of a deflate stream.
#pragma once

#include <cstdint>

enum : int32_t {
    COMP_ERR_INIT = -97,
    COMP_ERR_GROW = -98,
    COMP_ERR_ALLOC = -99,
};

// Deflates with window bits -15 and a full flush after every 16384-byte
// piece of input; the data gets no final block. `level` is zlib's level
// (-1 default); the memory level is the level clamped to 1..9.
int32_t Comp_DeflateBuffer(unsigned char* output, uint32_t* outputSize, const unsigned char* input, uint32_t* inputSize,
                           int32_t level);

// Inflates raw deflate data (window bits -15).
int32_t Comp_InflateBuffer(unsigned char* output, uint32_t* outputSize, const unsigned char* input,
                           uint32_t* inputSize);
