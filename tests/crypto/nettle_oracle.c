/* Test-only oracle: prints block-cipher vectors computed by libnettle.
 *
 * Each line: <cipher> <key hex> <plaintext hex> <ciphertext hex>
 * Keys and plaintexts come from a fixed xorshift sequence, so the output is
 * the same at every run. Key lengths: Serpent 16..32 bytes, Twofish 16, 24
 * and 32, Blowfish 8..56, CAST-128 16.
 */

#include <stdint.h>
#include <stdio.h>

#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/serpent.h>
#include <nettle/twofish.h>

/* Generator state shared by every call of fill, so each printed key and plaintext depends on how
   many bytes were drawn before it; the output stays the same from run to run only while the loop
   order in main is kept. */
static uint64_t state = 0x9e3779b97f4a7c15ull;

/* Advances a 64-bit xorshift by three shift-and-xor steps and returns bits 32 to 39 of the new
   state. */
static uint8_t next_byte(void) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint8_t)(state >> 32);
}

static void fill(uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = next_byte();
}

static void print_hex(const uint8_t *p, size_t n) {
    putchar(' ');
    for (size_t i = 0; i < n; ++i) printf("%02x", p[i]);
}

/* Writes one line: the name, then key, plaintext and ciphertext in hex, each with a leading space
   from print_hex; block is the length of both plaintext and ciphertext. */
static void emit(const char *name, const uint8_t *key, size_t key_len, const uint8_t *pt, const uint8_t *ct,
                 size_t block) {
    fputs(name, stdout);
    print_hex(key, key_len);
    print_hex(pt, block);
    print_hex(ct, block);
    putchar('\n');
}

int main(void) {
    /* key fits the longest Blowfish key of 56 bytes and pt and ct fit a 16-byte block; the 8-byte
       ciphers use only the first half. */
    uint8_t key[56], pt[16], ct[16];
    /* Each pass prints 17 Serpent lines, 12 Twofish lines (3 key lengths times 4), at most 13
       Blowfish lines and 8 CAST-128 lines. */
    for (int round = 0; round < 3; ++round) {
        for (size_t len = 16; len <= 32; ++len) {
            struct serpent_ctx ctx;
            fill(key, len);
            fill(pt, 16);
            serpent_set_key(&ctx, len, key);
            serpent_encrypt(&ctx, 16, ct, pt);
            emit("serpent", key, len, pt, ct, 16);
        }
        for (size_t len = 16; len <= 32; len += 8) {
            for (int n = 0; n < 4; ++n) {
                struct twofish_ctx ctx;
                fill(key, len);
                fill(pt, 16);
                twofish_set_key(&ctx, len, key);
                twofish_encrypt(&ctx, 16, ct, pt);
                emit("twofish", key, len, pt, ct, 16);
            }
        }
        for (size_t len = 8; len <= 56; len += 4) {
            struct blowfish_ctx ctx;
            fill(key, len);
            fill(pt, 8);
            /* The key and plaintext are drawn before the check, so a refused key still advances
               the sequence but prints no line. */
            if (!blowfish_set_key(&ctx, len, key)) continue; /* weak key */
            blowfish_encrypt(&ctx, 8, ct, pt);
            emit("blowfish", key, len, pt, ct, 8);
        }
        for (int n = 0; n < 8; ++n) {
            struct cast128_ctx ctx;
            fill(key, 16);
            fill(pt, 8);
            cast128_set_key(&ctx, key);
            cast128_encrypt(&ctx, 8, ct, pt);
            emit("cast128", key, 16, pt, ct, 8);
        }
    }
    return 0;
}
