# The cipher framework over the primitives: algorithm classes, crypt contexts
# and chaining modes (GoogleTest, oracles through crypt_oracle.py), the
# Crypt_* rows called with values, and the Crypt_* builtins through the real
# binary (crypt_script_oracle.py).
foreach(topic cipher_framework crypt_context crypt_builtins)
  qv_gtest(test_${topic} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${topic}.cpp DEPS qv_crypto)
endforeach()

if(TARGET qvscript)
  add_test(NAME crypt_script_oracle
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/crypt_script_oracle.py
                   $<TARGET_FILE:qvscript> ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/crypt_script_oracle)
  set_tests_properties(crypt_script_oracle PROPERTIES TIMEOUT 300)
endif()

# Random ids, modes, IV and key lengths and data through contexts and objects.
qv_fuzz_target(fuzz_crypt_context SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_crypt_context.cpp DEPS qv_crypto
               INSTRUMENT qv_crypto qv_crypto_primitives)
qv_fuzz_test(test_crypto_fuzz_crypt_context fuzz_crypt_context RUNS 30000 MAX_LEN 4096)
