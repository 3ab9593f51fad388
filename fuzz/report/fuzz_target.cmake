# What the status report target is made of, for both its libFuzzer build (fuzz/report) and its
# replay in the normal build (tests/fuzz_replay). The report's sources are compiled into the
# target so that the fuzzer instruments them; the IPC library carries the message, and the
# platform library converts through the code page.
function(nuvo_fuzz_report_json_sources target)
  set(download ${CMAKE_SOURCE_DIR}/src/download)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/report/report_json_fuzz.cpp
    ${download}/ansi_text.cpp
    ${download}/report_json_writer.cpp
    ${download}/task_report.cpp
    ${CMAKE_SOURCE_DIR}/tests/src/download/report_json_value_writer.cpp)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/src/download)
  target_link_libraries(${target} PRIVATE NuvoGameIPC NuvoPlatform PkgConfig::JSONCPP)
endfunction()
