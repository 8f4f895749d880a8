// libFuzzer target over the cipher framework. The first six bytes choose an
// algorithm id, a chaining mode, a direction, an IV length (negative ones
// too), a key length and the object's options; the next bytes are key and
// IV, the rest is the data. Two chained calls, a Reset and a call the other
// way run over buffers of exactly Cipher_ModeOutputBound bytes, then the
// algorithm object takes the same material through its own operations.
// Nothing may crash, hang, write out of bounds or report more than the bound.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "crypto/cipher_algorithm.h"
#include "crypto/crypt_context.h"

namespace {

std::vector<uint8_t> Take(const uint8_t*& data, size_t& size, size_t n) {
    if (n > size) n = size;
    std::vector<uint8_t> out(data, data + n);
    data += n;
    size -= n;
    return out;
}

void RunOnce(CryptContext& ctx, int32_t mode, uint8_t flag, const std::vector<uint8_t>& in, std::vector<uint8_t>& reg) {
    const int32_t n = int32_t(in.size());
    const int64_t bound = Cipher_ModeOutputBound(&ctx, mode, flag, n);
    std::vector<uint8_t> out(size_t(bound > 0 ? bound : 0));
    int32_t reported = -1;
    Cipher_RunMode(&ctx, mode, flag, reg.empty() ? nullptr : reg.data(), in.data(), n, out.data(), &reported);
    if (reported < 0 || reported > bound) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int32_t id = data[0] % 24 - 1;
    const int32_t mode = data[1] % 14 - 1;
    const uint8_t flag = data[2] & 1;
    const int32_t ivLength = data[3] % 72 - 2;
    const size_t keyLength = data[4] % 72;
    const uint8_t options = data[5];
    data += 6;
    size -= 6;
    const std::vector<uint8_t> key = Take(data, size, keyLength);
    std::vector<uint8_t> iv = Take(data, size, size_t(ivLength > 0 ? ivLength : 0));
    const bool withIv = iv.size() == size_t(ivLength > 0 ? ivLength : 0) && (options & 1);
    const std::vector<uint8_t> input(data, data + size);
    const std::vector<uint8_t> head(input.begin(), input.begin() + input.size() / 2);
    const std::vector<uint8_t> tail(input.begin() + input.size() / 2, input.end());

    CryptContext ctx;
    if (ctx.Setup(kCipherFamily, id, key.data(), int32_t(key.size()), ivLength, withIv ? iv.data() : nullptr)) {
        std::vector<uint8_t> reg;
        if ((options & 2) && ivLength > 0) reg.assign(size_t(ivLength), 0x5A);
        RunOnce(ctx, mode, flag, head, reg);
        RunOnce(ctx, mode, flag, tail, reg);
        ctx.Reset();
        RunOnce(ctx, mode, uint8_t(flag ^ 1), input, reg);
    }

    std::unique_ptr<CipherAlgorithm> a(Cipher_CreateAlgorithm(kCipherFamily, id));
    if (!a) return 0;
    a->SetKey(key.data(), int32_t(key.size()));
    a->SetOption(kCipherOptMode, (options >> 2) % 7);
    a->SetOption(kCipherOptBlockSize, ivLength);
    if (options & 4) a->SetOption(kCipherOptIv, 0, iv.data(), int32_t(iv.size()));
    a->SetEncrypt(flag);
    a->SetInput(input.data(), int32_t(input.size()));
    const int64_t size6 = a->GetOption(kCipherOptOutputSize);
    const int64_t bound = a->OutputBound(a->GetOption(kCipherOptInputLength));
    std::vector<uint8_t> out(size_t((size6 > bound ? size6 : bound) + 1));
    const int32_t r = a->Process(out.data());
    if (r > int64_t(out.size())) std::abort();
    return 0;
}
