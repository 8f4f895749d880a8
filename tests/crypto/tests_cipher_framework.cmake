# The cipher framework over the primitives: algorithm classes, crypt contexts
# and chaining modes (GoogleTest, oracles through crypt_oracle.py), and the
# Crypt_* builtins through the real binary (crypt_script_oracle.py).
foreach(topic cipher_framework crypt_context)
  qv_gtest(test_${topic} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${topic}.cpp DEPS qv_crypto)
endforeach()

if(TARGET qvscript)
  add_test(NAME crypt_script_oracle
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/crypt_script_oracle.py
                   $<TARGET_FILE:qvscript> ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/crypt_script_oracle)
  set_tests_properties(crypt_script_oracle PROPERTIES TIMEOUT 300)
endif()
