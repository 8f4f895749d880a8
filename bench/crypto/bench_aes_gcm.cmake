# AES-GCM deciphering beside mbed TLS's GCM (peer in process) and
# `openssl speed -evp aes-128-gcm -decrypt`.
qv_bench(bench_crypto_aes_gcm SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_aes_gcm.cpp DEPS qv_crypto_primitives mbedcrypto)
