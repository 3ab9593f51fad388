# Keys and certificates of the build, generated at configure time into the build tree (never into
# the sources) with the openssl command, each only when it is missing. A cache variable naming a
# real file overrides a generated one:
#   NUVO_TABLE_KEY, NUVO_RESOURCE_KEY   RSA-1024 keys of the platform's table and resource signatures
#   NUVO_TRAILER_KEY                    RSA-4096 key (id 1) of the trailer signature
# (a public key is enough to verify; signing with the build's defaults then needs a private key).
# Generated for tests, and overridable the same way:
#   NUVO_CODESIGN_ROOT_CERT             a test code-signing root certificate
#   NUVO_CODESIGN_LEAF_CERT / _KEY      a leaf signed by it, organisation
#                                       "ShenZhen Thunder Networking Technologies Ltd."
#
# Other subsystems reuse the helpers: nuvo_rsa_key() for another key, nuvo_rsa_public_key_c()
# to turn one into C arrays.
include_guard(GLOBAL)

find_program(NUVO_OPENSSL_EXECUTABLE openssl REQUIRED)
# Cache entries, so that every directory sees them whichever included this file first.
set(NUVO_KEYS_DIR "${CMAKE_BINARY_DIR}/keys" CACHE INTERNAL "Generated keys and certificates")
set(NUVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated" CACHE INTERNAL "Generated headers")
file(MAKE_DIRECTORY "${NUVO_KEYS_DIR}" "${NUVO_GENERATED_DIR}")

function(nuvo_openssl)
  execute_process(COMMAND "${NUVO_OPENSSL_EXECUTABLE}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${err}")
  endif()
  set(NUVO_OPENSSL_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# nuvo_rsa_key(<cache variable> <file name> <bits> <doc>): the key file that <cache variable>
# names, or a generated private key; the path lands in <cache variable>_FILE.
function(nuvo_rsa_key var name bits doc)
  set(${var} "" CACHE FILEPATH "${doc} (empty: generated into the build tree)")
  if(${var})
    if(NOT EXISTS "${${var}}")
      message(FATAL_ERROR "${var}: no key file at ${${var}}")
    endif()
    set(path "${${var}}")
  else()
    set(path "${NUVO_KEYS_DIR}/${name}.pem")
    if(NOT EXISTS "${path}")
      message(STATUS "Generating RSA-${bits} key ${path}")
      nuvo_openssl(genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:${bits} -out "${path}.tmp")
      file(RENAME "${path}.tmp" "${path}")
    endif()
  endif()
  set(${var}_FILE "${path}" CACHE INTERNAL "${doc}")
endfunction()

# nuvo_rsa_public_key_c(<key file> <C prefix> <field bytes> <out variable>): C definitions of
# <prefix>_BITS, <prefix>_MODULUS and <prefix>_EXPONENT (big-endian, right-aligned in
# <field bytes>) for a private or public RSA key file.
function(nuvo_rsa_public_key_c keyfile prefix fieldBytes outVar)
  execute_process(COMMAND "${NUVO_OPENSSL_EXECUTABLE}" rsa -in "${keyfile}" -noout -text -modulus
    RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET)
  if(NOT status EQUAL 0)
    nuvo_openssl(rsa -pubin -in "${keyfile}" -noout -text -modulus)
    set(text "${NUVO_OPENSSL_OUTPUT}")
  endif()
  if(NOT text MATCHES "\\(([0-9]+) bit")
    message(FATAL_ERROR "${keyfile}: cannot read the key size")
  endif()
  set(bits "${CMAKE_MATCH_1}")
  if(NOT text MATCHES "Exponent: [0-9]+ \\(0x([0-9a-fA-F]+)\\)")
    message(FATAL_ERROR "${keyfile}: cannot read the public exponent")
  endif()
  set(exponent "${CMAKE_MATCH_1}")
  if(NOT text MATCHES "Modulus=([0-9A-Fa-f]+)")
    message(FATAL_ERROR "${keyfile}: cannot read the modulus")
  endif()
  set(modulus "${CMAKE_MATCH_1}")
  math(EXPR hexDigits "${fieldBytes} * 2")
  set(result "constexpr std::uint16_t ${prefix}_BITS = ${bits};\n")
  foreach(part modulus exponent)
    set(hex "${${part}}")
    string(LENGTH "${hex}" length)
    math(EXPR odd "${length} % 2")
    if(odd)
      set(hex "0${hex}")
      math(EXPR length "${length} + 1")
    endif()
    if(length GREATER hexDigits)
      message(FATAL_ERROR "${keyfile}: the ${part} does not fit in ${fieldBytes} bytes")
    endif()
    math(EXPR padding "${hexDigits} - ${length}")
    string(REPEAT "0" ${padding} zeros)
    string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1," bytes "${zeros}${hex}")
    string(TOUPPER "${part}" upper)
    string(APPEND result "constexpr std::uint8_t ${prefix}_${upper}[${fieldBytes}] = {${bytes}};\n")
  endforeach()
  set(${outVar} "${result}" PARENT_SCOPE)
endfunction()

nuvo_rsa_key(NUVO_TABLE_KEY table_key 1024 "RSA-1024 key of the table signature")
nuvo_rsa_key(NUVO_RESOURCE_KEY resource_key 1024 "RSA-1024 key of the resource signature")
nuvo_rsa_key(NUVO_TRAILER_KEY trailer_key 4096 "RSA-4096 key (id 1) of the trailer signature")

nuvo_rsa_public_key_c("${NUVO_TABLE_KEY_FILE}" NUVO_TABLE_KEY 128 tableKeyC)
nuvo_rsa_public_key_c("${NUVO_RESOURCE_KEY_FILE}" NUVO_RESOURCE_KEY 128 resourceKeyC)
nuvo_rsa_public_key_c("${NUVO_TRAILER_KEY_FILE}" NUVO_TRAILER_KEY 512 trailerKeyC)
file(CONFIGURE OUTPUT "${NUVO_GENERATED_DIR}/nuvo_builtin_keys.h" CONTENT
"// Generated by cmake/NuvoKeys.cmake from the build's key files; do not edit.
#pragma once

#include <cstdint>

@tableKeyC@
@resourceKeyC@
@trailerKeyC@" @ONLY)

# The test code-signing root and its leaf.
set(NUVO_CODESIGN_ROOT_CERT "" CACHE FILEPATH "Code-signing root certificate (empty: generated)")
set(NUVO_CODESIGN_LEAF_CERT "" CACHE FILEPATH "Code-signing leaf certificate (empty: generated)")
set(NUVO_CODESIGN_LEAF_KEY "" CACHE FILEPATH "Key of the code-signing leaf (empty: generated)")
set(NUVO_CODESIGN_ORGANIZATION "ShenZhen Thunder Networking Technologies Ltd." CACHE INTERNAL "")
if(NOT NUVO_CODESIGN_ROOT_CERT OR NOT NUVO_CODESIGN_LEAF_CERT OR NOT NUVO_CODESIGN_LEAF_KEY)
  set(root "${NUVO_KEYS_DIR}/codesign_root")
  set(leaf "${NUVO_KEYS_DIR}/codesign_leaf")
  if(NOT EXISTS "${leaf}.crt" OR NOT EXISTS "${leaf}.key" OR NOT EXISTS "${root}.crt")
    message(STATUS "Generating the test code-signing root and leaf in ${NUVO_KEYS_DIR}")
    nuvo_openssl(req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256
      -keyout "${root}.key" -out "${root}.crt" -subj "/CN=Nuvo Test Code Signing Root"
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
    file(WRITE "${leaf}.ext"
      "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    nuvo_openssl(req -newkey rsa:2048 -nodes -keyout "${leaf}.key" -out "${leaf}.csr"
      -subj "/C=CN/O=${NUVO_CODESIGN_ORGANIZATION}/CN=${NUVO_CODESIGN_ORGANIZATION}")
    nuvo_openssl(x509 -req -in "${leaf}.csr" -CA "${root}.crt" -CAkey "${root}.key"
      -CAcreateserial -days 3650 -sha256 -extfile "${leaf}.ext" -out "${leaf}.crt")
  endif()
  set(NUVO_CODESIGN_ROOT_CERT_FILE "${root}.crt" CACHE INTERNAL "")
  set(NUVO_CODESIGN_LEAF_CERT_FILE "${leaf}.crt" CACHE INTERNAL "")
  set(NUVO_CODESIGN_LEAF_KEY_FILE "${leaf}.key" CACHE INTERNAL "")
else()
  set(NUVO_CODESIGN_ROOT_CERT_FILE "${NUVO_CODESIGN_ROOT_CERT}" CACHE INTERNAL "")
  set(NUVO_CODESIGN_LEAF_CERT_FILE "${NUVO_CODESIGN_LEAF_CERT}" CACHE INTERNAL "")
  set(NUVO_CODESIGN_LEAF_KEY_FILE "${NUVO_CODESIGN_LEAF_KEY}" CACHE INTERNAL "")
endif()
