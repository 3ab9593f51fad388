# What the command-line target is made of, for both its libFuzzer build (fuzz/cmdline) and its
# replay in the normal build (tests/fuzz_replay). The parser's source is compiled into the target
# so that the fuzzer instruments it.
function(nuvo_fuzz_cmd_line_sources target)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/cmdline/cmd_line_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/shell/cmd_line_parser.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
