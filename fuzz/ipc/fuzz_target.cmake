# What the IPC frame target is made of, for both its libFuzzer build (fuzz/ipc) and its replay in
# the normal build (tests/fuzz_replay). The library's framing and reader code is compiled into
# the target, so that the fuzzer instruments it and the library's interface stays as it is.
function(nuvo_fuzz_ipc_frame_sources target)
  set(ipc ${CMAKE_SOURCE_DIR}/peers/ipc)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/fuzz/ipc/ipc_frame_fuzz.cpp
    ${ipc}/src/frame.cpp
    ${ipc}/src/item_format.cpp
    ${ipc}/src/ipc_data.cpp
    ${ipc}/src/ipc_reader.cpp)
  target_include_directories(${target} PRIVATE ${ipc}/src ${ipc}/include)
endfunction()
