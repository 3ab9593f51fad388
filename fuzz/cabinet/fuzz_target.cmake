# What the cabinet extraction target is made of, for both its libFuzzer build (fuzz/cabinet) and
# its replay in the normal build (tests/fuzz_replay). The worker's callback and the cabinet
# iterator over libmspack, with its POSIX file hook, are compiled into the target so that the
# fuzzer instruments them; the rest comes from the platform and file-utility libraries.
function(nuvo_fuzz_cab_extract_sources target)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/cabinet/cab_extract_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/thunder_module/cabinet_extract.cpp
    ${CMAKE_SOURCE_DIR}/platform/src/cabinet.cpp
    ${CMAKE_SOURCE_DIR}/platform/posix/cabinet_posix.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE nuvo_util NuvoPlatform nuvo_platform_internals PkgConfig::MSPACK)
endfunction()
