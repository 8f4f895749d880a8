/*
 * Implements the stream layers of host/stream.h, which stack into a pipeline. Each layer keeps its
 * own plain position and size, and before every read it seeks its base to the matching offset, so
 * layers sharing a base never depend on where the base was left. The XOR layer transforms bytes
 * with a key phase derived from the position. The substitution layer keeps its 256-byte table in
 * front of the data. The compressed layer indexes self-describing blocks when attached and appends
 * new blocks as its write buffer fills. Attach must come before any use; until then reads, writes
 * and seeks return -1.
 */
#include "host/stream.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/deflate_codec.h"

namespace {

// Size of the stack buffer that the XOR and substitution writes transform into, so the caller's
// buffer is never changed; larger writes go out in several pieces.
constexpr int32_t kChunk = 4096;  // staging size for the layers' writes

// New position for a seek over a stream of `size` bytes: whence 0, 1, 2 from
// the start, the position and the end; another whence keeps the position.
// The result is clamped to 0..size.
int64_t ClampedSeek(int64_t position, int64_t size, int64_t offset, int whence) {
    int64_t target;
    switch (whence) {
        case 0: target = offset; break;
        // When position + offset overflows int64_t, the sum is replaced by the nearer bound: 0 for
        // a negative offset, size otherwise. Example: position 10, size 20 and offset -15 give -5,
        // which the clamp below turns into 0.
        case 1: target = __builtin_add_overflow(position, offset, &target) ? (offset < 0 ? 0 : size) : target; break;
        case 2: target = __builtin_add_overflow(size, offset, &target) ? (offset < 0 ? 0 : size) : target; break;
        default: target = position; break;
    }
    if (target < 0) target = 0;
    if (target > size) target = size;
    return target;
}

// Reads exactly `count` bytes (several reads when the base gives fewer);
// returns the bytes read.
int32_t ReadFully(Stream* s, unsigned char* buffer, int32_t count) {
    // A read of 0 or -1 ends the loop, so a short result means the data ended or failed; callers
    // compare the result with count.
    int32_t got = 0;
    while (got < count) {
        int32_t r = s->Read(buffer + got, count - got, true);
        if (r <= 0) break;
        got += r;
    }
    return got;
}

// True only when every byte went out; a write returning 0 counts as failure, so a base that
// accepts nothing cannot keep this loop spinning.
bool WriteFully(Stream* s, const unsigned char* buffer, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        int32_t r = s->Write(buffer + done, count - done);
        if (r <= 0) return false;
        done += r;
    }
    return true;
}

// The compressed block headers use little-endian 16-bit fields, whatever the host's byte order.
inline uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

// ---------------------------------------------------------------- Stream

int32_t Stream::ReadLine(char* buffer, int32_t maximum, char delimiter) {
    if (!buffer || maximum < 0) return -1;
    int32_t stored = 0;
    // Carriage returns do not count toward maximum. When maximum bytes are stored before the
    // delimiter, the rest of the line stays unread for the next call; a maximum of 0 returns 0
    // with an empty string.
    while (stored < maximum) {
        char c;
        if (Read(&c, 1, true) <= 0) {
            // -1 also when only carriage returns came before the end; otherwise the bytes read
            // before the end form a last line without a delimiter.
            if (stored == 0) {
                buffer[0] = 0;
                return -1;
            }
            break;
        }
        if (c == '\r') continue;
        if (c == delimiter) break;
        buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return stored;
}

int32_t Stream::Printf(const char* format, ...) {
    char text[2049];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return -1;
    // vsnprintf returns the length the whole text would have, so a longer text is cut to the 2048
    // bytes actually in the buffer.
    if (n > 2048) n = 2048;
    return Write(text, n);
}

// ---------------------------------------------------------------- XorStream

int32_t XorStream::Attach(Stream* base, const unsigned char* key, uint32_t keyLength, int64_t baseOffset) {
    // Closing first drops any earlier key and base, so an empty key leaves the stream detached and
    // later reads and writes return -1.
    Close();
    if (!key || keyLength == 0) return 0;
    key_.assign(key, key + keyLength);
    base_ = base;
    baseOffset_ = baseOffset < 0 ? 0 : baseOffset;
    if (base_) {
        base_->Seek(baseOffset_, 0);
        // The size counts only the bytes from baseOffset on; a base shorter than the offset gives
        // 0. A null base is accepted, but then reads and writes return -1.
        size_ = base_->Size() - baseOffset_;
        if (size_ < 0) size_ = 0;
    }
    position_ = 0;
    return 1;
}

void XorStream::Apply(unsigned char* buffer, int32_t count) const {
    if (key_.empty() || !buffer || count <= 0) return;
    size_t n = key_.size();
    // The key phase follows the plain position. With a 28-byte key and position 30, the first byte
    // is XORed with key byte 2, and the index wraps to 0 after key byte 27.
    size_t k = size_t(uint64_t(position_ < 0 ? 0 : position_) % n);
    const unsigned char* key = key_.data();
    for (int32_t i = 0; i < count; ++i) {
        buffer[i] ^= key[k];
        if (++k == n) k = 0;
    }
}

int32_t XorStream::Read(void* buffer, int32_t count, bool advance) {
    if (!base_) return -1;
    if (!buffer || count < 0) return -1;
    if (position_ >= size_) return 0;
    // Seeking on every read keeps the base in step with this position, even when something else
    // moved the base since the last call.
    base_->Seek(baseOffset_ + position_, 0);
    int32_t n = base_->Read(buffer, count, advance);
    if (n > 0) {
        Apply(static_cast<unsigned char*>(buffer), n);
        // A peek applies the same key phase but leaves the position, so the next read sees the
        // same bytes.
        if (advance) position_ += n;
    }
    return n;
}

int32_t XorStream::Write(const void* buffer, int32_t count) {
    if (!base_) return -1;
    if (!buffer || count < 0) return -1;
    base_->Seek(baseOffset_ + position_, 0);
    const auto* in = static_cast<const unsigned char*>(buffer);
    unsigned char chunk[kChunk];
    int32_t done = 0;
    while (done < count) {
        int32_t n = std::min(count - done, kChunk);
        // XORing a private copy keeps the caller's buffer unchanged.
        std::memcpy(chunk, in + done, size_t(n));
        Apply(chunk, n);  // at position_, which follows the bytes written
        int32_t r = base_->Write(chunk, n);
        // After a partial success the bytes already written are reported; -1 only when the first
        // piece fails.
        if (r <= 0) return done > 0 ? done : -1;
        position_ += r;
        done += r;
        // A short base write ends the call with the bytes written so far.
        if (r < n) break;
    }
    return done;
}

int64_t XorStream::Seek(int64_t offset, int whence) {
    if (!base_) return -1;
    position_ = ClampedSeek(position_, size_, offset, whence);
    return position_;
}

void XorStream::Close() {
    key_.clear();
    key_.shrink_to_fit();
    base_ = nullptr;
    position_ = -1;
    size_ = 0;
    baseOffset_ = 0;
}

// ---------------------------------------------------------------- SubstitutionStream

SubstitutionStream::SubstitutionStream(uint32_t seed) { MakeTable(seed); }

void SubstitutionStream::MakeTable(uint32_t seed) {
    std::mt19937 gen;
    // A non-zero seed reproduces the same generator sequence. Seed 0 mixes three entropy words
    // with the steady and system clock readings, split into low and high 32 bits, through
    // seed_seq.
    if (seed != 0) {
        gen.seed(seed);
    } else {
        std::random_device rd;
        auto ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                     uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
        std::seed_seq seq{rd(), rd(), rd(), uint32_t(ticks), uint32_t(ticks >> 32)};
        gen.seed(seq);
    }
    // A Fisher-Yates shuffle of the identity, so each byte value appears exactly once;
    // BuildInverse relies on that.
    for (int i = 0; i < 256; ++i) table_[i] = uint8_t(i);
    for (int i = 255; i > 0; --i) {
        std::uniform_int_distribution<int> pick(0, i);
        std::swap(table_[i], table_[pick(gen)]);
    }
    BuildInverse();
}

void SubstitutionStream::BuildInverse() {
    // inverse_ undoes table_ only because table_ is a permutation; Attach refuses any stored table
    // that is not one.
    for (int i = 0; i < 256; ++i) inverse_[table_[i]] = uint8_t(i);
}

int32_t SubstitutionStream::Attach(Stream* base) {
    // The stream is detached first, so any failing return below leaves it unusable rather than
    // half attached.
    base_ = nullptr;
    size_ = 0;
    position_ = -1;
    if (!base) return 0;
    // The base's size decides the mode: a non-empty base is read, an empty one is written to. A
    // base of 1 to 255 bytes fails, because fewer than 256 table bytes come.
    int64_t size = base->Size();
    base->Seek(0, 0);  // the table is the base's first 256 bytes
    if (size > 0) {
        unsigned char stored[256];
        if (ReadFully(base, stored, 256) != 256) return 0;
        // A table that is not a permutation cannot be undone: refuse it.
        bool seen[256] = {};
        for (unsigned char b : stored) {
            if (seen[b]) return 0;
            seen[b] = true;
        }
        std::memcpy(table_, stored, 256);
        BuildInverse();
        // The plain size excludes the table: a base of 1280 bytes holds 1024 plain bytes.
        size -= 256;
    } else {
        // Writing the table leaves the base at offset 256, where Write, which never seeks,
        // continues.
        if (!WriteFully(base, table_, 256)) return 0;
        size = 0;
    }
    base_ = base;
    size_ = size;
    position_ = 0;
    return 1;
}

int32_t SubstitutionStream::Read(void* buffer, int32_t count, bool advance) {
    if (!base_) return -1;
    if (!buffer || count < 0) return -1;
    if (position_ >= size_) return 0;
    // Plain position p lies at base offset p + 256, past the stored table.
    base_->Seek(position_ + 256, 0);
    int32_t n = base_->Read(buffer, count, advance);
    if (n > 0) {
        auto* b = static_cast<unsigned char*>(buffer);
        for (int32_t i = 0; i < n; ++i) b[i] = inverse_[b[i]];
        if (advance) position_ += n;
    }
    return n;
}

int32_t SubstitutionStream::Write(const void* buffer, int32_t count) {
    if (!base_) return -1;
    if (!buffer || count < 0) return -1;
    const auto* in = static_cast<const unsigned char*>(buffer);
    unsigned char chunk[kChunk];
    int32_t done = 0;
    while (done < count) {
        int32_t n = std::min(count - done, kChunk);
        for (int32_t i = 0; i < n; ++i) chunk[i] = table_[in[done + i]];
        int32_t r = base_->Write(chunk, n);
        if (r <= 0) break;
        position_ += r;
        // Writing appends, so the size grows with every byte written.
        size_ += r;
        done += r;
        if (r < n) break;
    }
    // A zero-byte write returns 0; otherwise -1 only when nothing could be written.
    return done > 0 || count == 0 ? done : -1;
}

int64_t SubstitutionStream::Seek(int64_t offset, int whence) {
    if (!base_) return -1;
    position_ = ClampedSeek(position_, size_, offset, whence);
    return position_;
}

void SubstitutionStream::Close() {
    // Unlike the XOR and compressed layers, this layer closes its base.
    if (base_) base_->Close();
    base_ = nullptr;
    size_ = 0;
    position_ = -1;
}

// ---------------------------------------------------------------- CompressedStream

int32_t CompressedStream::Attach(Stream* base, uint32_t blockSize, int64_t baseOffset) {
    // Close writes out bytes still pending for any previous base. failed_ is reset afterwards, so
    // Failed reports only on this attachment.
    Close();
    failed_ = false;
    blockSize_ = (blockSize == 0 || blockSize > kCompressedBlockSize) ? kCompressedBlockSize : blockSize;
    baseOffset_ = baseOffset < 0 ? 0 : baseOffset;
    position_ = 0;
    cachedBlock_ = -1;
    size_ = 0;
    base_ = base;
    // Over an empty base the index is empty and the size 0, which is the state writing starts
    // from.
    BuildIndex();
    return 1;
}

void CompressedStream::BuildIndex() {
    blocks_.clear();
    size_ = 0;
    if (!base_) return;
    int64_t baseSize = base_->Size();
    int64_t offset = 0;
    int64_t plain = 0;
    for (;;) {
        int64_t at = baseOffset_ + offset;
        // Fewer than 8 bytes left for a header ends the chain.
        if (at > baseSize - 8) break;
        if (base_->Seek(at, 0) != at) break;
        unsigned char raw[8];
        if (ReadFully(base_, raw, 8) != 8) break;
        CompressedBlockHeader h{Le16(raw), Le16(raw + 2), Le16(raw + 4), Le16(raw + 6)};
        if (h.magic != kCompressedBlockMagic) break;
        if (h.rawLength == 0 || h.rawLength > kCompressedBlockSize) break;
        if (at + 8 + h.packedLength > baseSize) break;  // packed data cut off
        // Example: blocks of raw 4096/packed 1000 and raw 500/packed 300 are indexed at offsets 0
        // and 1008 and at plain offsets 0 and 4096, giving a size of 4596.
        blocks_.push_back(Block{h, offset, plain});
        offset += 8 + h.packedLength;
        plain += h.rawLength;
    }
    size_ = plain;
}

int64_t CompressedStream::FindBlock(int64_t position) const {
    if (blocks_.empty() || position < 0) return -1;
    // upper_bound finds the first block that starts after position, so the block before it is the
    // only candidate. With the blocks above, position 4100 steps back to the second block; 4596 or
    // beyond lies past that block's end and gives -1.
    auto it = std::upper_bound(blocks_.begin(), blocks_.end(), position,
                               [](int64_t p, const Block& b) { return p < b.plainOffset; });
    if (it == blocks_.begin()) return -1;
    --it;
    if (position >= it->plainOffset + it->header.rawLength) return -1;
    return it - blocks_.begin();
}

bool CompressedStream::LoadBlock(size_t index) {
    if (cachedBlock_ == int64_t(index)) return true;
    // The cache is marked invalid before it is overwritten, so a failed load never leaves a stale
    // block flagged as cached.
    cachedBlock_ = -1;
    if (!base_ || index >= blocks_.size()) return false;
    const Block& b = blocks_[index];
    int32_t packedLength = b.header.packedLength;
    // The one spare byte keeps the buffer non-empty even for a packed length of 0.
    std::vector<unsigned char> packed(size_t(packedLength) + 1);
    int64_t at = baseOffset_ + b.offset + 8;
    if (base_->Seek(at, 0) != at) return false;
    if (ReadFully(base_, packed.data(), packedLength) != packedLength) return false;
    cache_.resize(b.header.rawLength);
    uint32_t outSize = b.header.rawLength;
    uint32_t inSize = uint32_t(packedLength);
    int32_t r = Comp_InflateBuffer(cache_.data(), &outSize, packed.data(), &inSize);
    // Only a block that inflates to exactly its raw length is usable.
    if (r != 0 || outSize != b.header.rawLength) return false;
    cachedBlock_ = int64_t(index);
    return true;
}

int32_t CompressedStream::Read(void* buffer, int32_t count, bool advance) {
    if (!base_) return -1;
    if (!buffer || count < 0) return -1;
    auto* out = static_cast<unsigned char*>(buffer);
    // Working on a copy of the position lets a peek read across blocks and still leave position_
    // unchanged.
    int64_t p = position_;
    int32_t copied = 0;
    while (copied < count) {
        int64_t i = FindBlock(p);
        // A position past the last indexed block ends the read with the bytes copied so far.
        if (i < 0) break;
        // A block that fails to load fails the whole read, even after bytes were copied.
        if (!LoadBlock(size_t(i))) return -1;
        const Block& b = blocks_[size_t(i)];
        int64_t inBlock = p - b.plainOffset;
        int64_t n = std::min<int64_t>(b.header.rawLength - inBlock, count - copied);
        std::memcpy(out + copied, cache_.data() + inBlock, size_t(n));
        copied += int32_t(n);
        p += n;
    }
    if (advance) position_ = p;
    return copied;
}

int32_t CompressedStream::Write(const void* buffer, int32_t count) {
    if (!base_ || failed_) return -1;
    if (!buffer || count < 0) return -1;
    // The write buffer is allocated on the first write. Writes append to the data whatever the
    // position.
    if (writeBuffer_.empty()) writeBuffer_.assign(size_t(blockSize_) + 1, 0);
    const auto* in = static_cast<const unsigned char*>(buffer);
    int32_t taken = 0;
    while (taken < count) {
        uint32_t n = std::min<uint32_t>(blockSize_ - pending_, uint32_t(count - taken));
        std::memcpy(writeBuffer_.data() + pending_, in + taken, n);
        pending_ += n;
        taken += int32_t(n);
        position_ += n;
        size_ += n;
        // Each full block is flushed at once, so pending_ stays below blockSize_ between calls; a
        // flush failure fails the call even though the bytes were already counted.
        if (pending_ == blockSize_ && !FlushBlock()) return -1;
    }
    return taken;
}

bool CompressedStream::FlushBlock() {
    if (pending_ == 0) return true;
    if (!base_) return false;
    // Twice the block size leaves room for data that deflate expands.
    uint32_t room = 2 * blockSize_;
    std::vector<unsigned char> packed(room);
    uint32_t outSize = room;
    uint32_t inSize = pending_;
    int32_t r = Comp_DeflateBuffer(packed.data(), &outSize, writeBuffer_.data(), &inSize, -1);
    uint32_t raw = pending_;
    pending_ = 0;
    // A block is refused when its packed length would not fit the 16-bit header field or the call
    // left input unconsumed. failed_ then stays set until the next Attach, and later writes return
    // -1.
    if (r != 0 || outSize > room || outSize > 0xFFFF || inSize != 0) {
        failed_ = true;
        return false;
    }
    unsigned char header[8];
    // The fields are written in the order BuildIndex reads them: raw length, packed length, magic,
    // zero. The raw length is at most 4096, so it fits.
    PutLe16(header, uint16_t(raw));
    PutLe16(header + 2, uint16_t(outSize));
    PutLe16(header + 4, kCompressedBlockMagic);
    PutLe16(header + 6, 0);
    if (!WriteFully(base_, header, 8) || !WriteFully(base_, packed.data(), int32_t(outSize))) {
        failed_ = true;
        return false;
    }
    return true;
}

int64_t CompressedStream::Seek(int64_t offset, int whence) {
    if (!base_) return -1;
    position_ = ClampedSeek(position_, size_, offset, whence);
    return position_;
}

void CompressedStream::Close() {
    // The last partial block is written before the base is forgotten; without this the tail of the
    // data would be lost.
    if (base_ && pending_ > 0 && !FlushBlock()) failed_ = true;
    base_ = nullptr;
    position_ = -1;
    size_ = -1;
    blockSize_ = kCompressedBlockSize;
    baseOffset_ = 0;
    cachedBlock_ = -1;
    cache_.clear();
    cache_.shrink_to_fit();
    writeBuffer_.clear();
    writeBuffer_.shrink_to_fit();
    pending_ = 0;
    blocks_.clear();
    blocks_.shrink_to_fit();
}
