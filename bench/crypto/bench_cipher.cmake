# Block-cipher throughput; peer: openssl_speed_cipher.py (openssl speed, with
# and without AES-NI).
qv_bench(bench_crypto_cipher SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_cipher.cpp DEPS qv_crypto_primitives)
