# What the range answer target is made of, for both its libFuzzer build (fuzz/transfer) and its
# replay in the normal build (tests/fuzz_replay). The response gate and the header collector of
# the segmented core are compiled into the target so that the fuzzer instruments them.
function(nuvo_fuzz_range_answer_sources target)
  set(transfer ${CMAKE_SOURCE_DIR}/peers/transfer)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/transfer/range_answer_fuzz.cpp
    ${transfer}/src/response_gate.cpp
    ${transfer}/src/response_headers.cpp)
  target_include_directories(${target} PRIVATE ${transfer}/include ${transfer}/src)
endfunction()
