# The cipher framework over the primitives: algorithm classes, crypt contexts
# and chaining modes (GoogleTest, oracles through crypt_oracle.py), and the
# Crypt_* builtins through the real binary (crypt_script_oracle.py).
foreach(topic cipher_framework crypt_context)
  qv_gtest(test_${topic} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${topic}.cpp DEPS qv_crypto)
endforeach()
