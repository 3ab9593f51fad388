# What the base library's Authenticode target is made of, for both its libFuzzer build
# (fuzz/zizizura) and its replay in the normal build (tests/fuzz_replay). The verifier's sources
# are compiled into the target so that the fuzzer instruments them; the trusted root is the
# build's own (peers/zizizura generates its header).
function(nuvo_fuzz_zizizura_verify_sources target)
  set(zizizura ${CMAKE_SOURCE_DIR}/peers/zizizura)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/zizizura/zizizura_verify_fuzz.cpp
    ${zizizura}/src/authenticode_verifier.cpp
    ${zizizura}/src/image_digest.cpp
    ${zizizura}/src/image_file.cpp
    ${zizizura}/src/open_image_$<IF:$<BOOL:${WIN32}>,win32,posix>.cpp
    ${zizizura}/src/pe_signature_layout.cpp
    ${zizizura}/src/trusted_roots.cpp)
  target_include_directories(${target} PRIVATE ${zizizura}/src ${zizizura}/include
    ${CMAKE_BINARY_DIR}/peers/zizizura/generated)
  target_link_libraries(${target} PRIVATE nuvo_utf_codec OpenSSL::Crypto)
endfunction()
