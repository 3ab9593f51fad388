# What the resume-record target is made of, for both its libFuzzer build (fuzz/resume) and its
# replay in the normal build (tests/fuzz_replay). The record readers of both engines and the
# transfer core's file layer are compiled into the target so that the fuzzer instruments them.
function(nuvo_fuzz_resume_record_sources target)
  set(transfer ${CMAKE_SOURCE_DIR}/peers/transfer)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/resume/resume_record_fuzz.cpp
    ${transfer}/src/byte_range.cpp
    ${transfer}/src/file_calls_posix.cpp
    ${transfer}/src/range_journal.cpp
    ${transfer}/src/ranges_on_disk.cpp
    ${transfer}/src/small_file.cpp
    ${CMAKE_SOURCE_DIR}/peers/xldl/src/resume_point.cpp
    ${CMAKE_SOURCE_DIR}/peers/xldl/src/side_file.cpp
    ${CMAKE_SOURCE_DIR}/peers/relay/src/resume_state.cpp)
  target_include_directories(${target} PRIVATE ${transfer}/include
    ${CMAKE_SOURCE_DIR}/peers/xldl/src ${CMAKE_SOURCE_DIR}/peers/relay/src)
  target_link_libraries(${target} PRIVATE nuvo_open_regular_file nuvo_printable_text)
endfunction()
