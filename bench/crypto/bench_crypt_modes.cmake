# Crypt-context chaining modes beside mbed TLS (bench_crypt_modes.cpp); the
# script-level run beside openssl is crypt_context_bench.py.
qv_bench(bench_crypt_modes SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_crypt_modes.cpp DEPS qv_crypto mbedcrypto)
