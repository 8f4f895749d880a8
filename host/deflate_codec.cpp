#include "host/deflate_codec.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint32_t kPiece = 16384;  // input piece and output area size

// Runs deflate or inflate over the input in pieces of at most kPiece bytes,
// each call writing into an output area of kPiece bytes, called again while
// the area comes back full. An area that fits inside the caller's output is
// written in place; other areas go through a scratch block and only their
// first bytes that still fit are copied.
template <typename Step> int32_t RunCodec(z_stream& strm, Step step, unsigned char* output, uint32_t* outputSize,
                                          const unsigned char* input, uint32_t* inputSize) {
    uint64_t capacity = 0;
    if (output) capacity = outputSize ? *outputSize : UINT64_MAX;
    uint32_t inLeft = inputSize && input ? *inputSize : 0;
    static thread_local std::unique_ptr<unsigned char[]> scratch;
    if (!scratch) scratch.reset(new (std::nothrow) unsigned char[kPiece]);
    if (!scratch) return COMP_ERR_GROW;

    uint64_t produced = 0;
    int result = Z_OK;
    const unsigned char* next = input;
    bool stop = false;
    while (!stop && inLeft > 0) {
        uint32_t piece = inLeft < kPiece ? inLeft : kPiece;
        strm.next_in = const_cast<Bytef*>(next);
        strm.avail_in = piece;
        do {
            bool direct = produced + kPiece <= capacity;
            unsigned char* area = direct ? output + produced : scratch.get();
            strm.next_out = area;
            strm.avail_out = kPiece;
            result = step(strm);
            uint32_t got = kPiece - strm.avail_out;
            if (!direct && produced < capacity) {
                uint64_t room = capacity - produced;
                std::memcpy(output + produced, area, size_t(got < room ? got : room));
            }
            produced += got;
            if (result == Z_STREAM_ERROR || result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT) {
                stop = true;
                break;
            }
        } while (strm.avail_out == 0);
        uint32_t used = piece - strm.avail_in;
        next += used;
        inLeft -= used;
        if (used < piece) {
            // zlib took no more of this piece (end of the deflate stream, or an
            // error): the rest of the input stays unconsumed.
            break;
        }
    }
    // A call that could make no progress (its input used up and its output
    // complete) is not a failure.
    if (result == Z_BUF_ERROR) result = Z_OK;
    if (inputSize) *inputSize = input ? inLeft : 0;
    if (outputSize) *outputSize = produced > UINT32_MAX ? UINT32_MAX : uint32_t(produced);
    return result;
}

// Each thread keeps one deflate and one inflate stream and resets it for the
// next buffer: setting up a stream allocates and clears some 130 KB, which
// would cost more than compressing a 4096-byte block. A reset stream starts
// from exactly the state of a fresh one, so the bytes produced are the same.
struct DeflateSlot {
    z_stream strm{};
    bool ready = false;
    int level = 0;
    ~DeflateSlot() {
        if (ready) deflateEnd(&strm);
    }
};
struct InflateSlot {
    z_stream strm{};
    bool ready = false;
    ~InflateSlot() {
        if (ready) inflateEnd(&strm);
    }
};
thread_local DeflateSlot t_deflate;
thread_local InflateSlot t_inflate;

}  // namespace

int32_t Comp_DeflateBuffer(unsigned char* output, uint32_t* outputSize, const unsigned char* input, uint32_t* inputSize,
                           int32_t level) {
    DeflateSlot& slot = t_deflate;
    if (slot.ready && slot.level == level && deflateReset(&slot.strm) == Z_OK) {
        // reused
    } else {
        if (slot.ready) deflateEnd(&slot.strm);
        slot.ready = false;
        slot.strm = z_stream{};
        int memLevel = level <= 0 ? 1 : (level > 9 ? 9 : level);
        if (deflateInit2(&slot.strm, level, Z_DEFLATED, -15, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            return COMP_ERR_INIT;
        slot.ready = true;
        slot.level = level;
    }
    return RunCodec(
        slot.strm, [](z_stream& s) { return deflate(&s, Z_FULL_FLUSH); }, output, outputSize, input, inputSize);
}

int32_t Comp_InflateBuffer(unsigned char* output, uint32_t* outputSize, const unsigned char* input,
                           uint32_t* inputSize) {
    InflateSlot& slot = t_inflate;
    if (!(slot.ready && inflateReset(&slot.strm) == Z_OK)) {
        if (slot.ready) inflateEnd(&slot.strm);
        slot.ready = false;
        slot.strm = z_stream{};
        if (inflateInit2(&slot.strm, -15) != Z_OK) return COMP_ERR_INIT;
        slot.ready = true;
    }
    return RunCodec(
        slot.strm, [](z_stream& s) { return inflate(&s, Z_FULL_FLUSH); }, output, outputSize, input, inputSize);
}
