# AES-GCM on the AES and carry-less multiply instructions; oracle: mbed TLS's
# GCM.
qv_gtest(test_crypto_aes_gcm SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_aes_gcm.cpp DEPS qv_crypto_primitives mbedcrypto)
