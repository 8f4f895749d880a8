# Block ciphers: AES, Rijndael, DES, Blowfish, CAST-128, Serpent, Twofish.
# Oracles: the openssl vectors in data/ (gen_cipher_vectors.py) and a small
# program over libnettle that prints Serpent, Twofish, Blowfish and CAST-128
# vectors at test time.

add_executable(crypto_nettle_oracle ${CMAKE_CURRENT_LIST_DIR}/nettle_oracle.c)
target_link_libraries(crypto_nettle_oracle PRIVATE nettle)

foreach(topic aes rijndael des blowfish cast128 serpent twofish)
  qv_gtest(test_crypto_${topic} SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_${topic}.cpp DEPS qv_crypto_primitives)
endforeach()

foreach(topic blowfish cast128 serpent twofish)
  add_dependencies(test_crypto_${topic} crypto_nettle_oracle)
  target_compile_definitions(test_crypto_${topic} PRIVATE
      QV_NETTLE_ORACLE="$<TARGET_FILE:crypto_nettle_oracle>")
endforeach()
