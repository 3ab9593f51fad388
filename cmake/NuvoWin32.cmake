# The Windows build's layout. Windows has no run path: a program finds its DLLs beside itself,
# so every executable and DLL of the build lands in one folder, as in the client folder.
#
# MinGW's runtime (libstdc++, libgcc, winpthread) is shipped as DLLs beside the binaries rather
# than linked statically into each module: NuvoPlatform.dll and its users pass standard-library
# objects across module boundaries, which needs one copy of libstdc++ (one allocator, one set of
# type identities and locale facets, one exception runtime) per process.
include_guard(GLOBAL)

# The oldest Windows the client supports is Windows 7: the headers then declare nothing newer, so
# a call that Windows 7 lacks fails to compile rather than to load there.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601)
# ASLR and DEP for every program and DLL (high-entropy ASLR is for 64-bit images only).
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# DLLs carry their Windows names (NuvoPlatform.dll, not MinGW's libNuvoPlatform.dll).
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_SHARED_MODULE_PREFIX "")

set(NUVO_MINGW_RUNTIME_DLLS libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
foreach(dll IN LISTS NUVO_MINGW_RUNTIME_DLLS)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW runtime ${dll} not found by ${CMAKE_CXX_COMPILER}")
  endif()
  file(COPY "${path}" DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  install(FILES "${path}" DESTINATION .)
endforeach()

# minizip's pkg-config file links "-lz", which resolves to zlib1.dll's import library; Windows
# has no zlib1.dll (Wine has one built in, so tests would not notice), so link zlib statically.
get_target_property(minizipLibs PkgConfig::MINIZIP INTERFACE_LINK_LIBRARIES)
list(TRANSFORM minizipLibs REPLACE "^.*/libz\\.dll\\.a$" "ZLIB::ZLIB")
set_target_properties(PkgConfig::MINIZIP PROPERTIES INTERFACE_LINK_LIBRARIES "${minizipLibs}")
