# Tools the build runs, made for the build machine when the build itself is for another system:
# a small native project (tools/host-tools) built with the build machine's compiler, so a cross
# build needs nothing prepared beforehand.
#
# Sets NUVO_PLATFORM_SIGN_COMMAND (what to run) and NUVO_PLATFORM_SIGN_DEPENDS (what a step that
# runs it depends on).
include_guard(GLOBAL)

if(NOT CMAKE_CROSSCOMPILING)
  set(NUVO_PLATFORM_SIGN_COMMAND nuvo_platform_sign)
  set(NUVO_PLATFORM_SIGN_DEPENDS nuvo_platform_sign)
  return()
endif()

include(ExternalProject)
set(hostToolsDir "${CMAKE_BINARY_DIR}/host-tools")
set(NUVO_PLATFORM_SIGN_COMMAND "${hostToolsDir}/nuvo_platform_sign")
ExternalProject_Add(nuvo_host_tools
  SOURCE_DIR "${CMAKE_SOURCE_DIR}/tools/host-tools"
  BINARY_DIR "${hostToolsDir}"
  # The build machine's compiler, not the cross toolchain's.
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  CMAKE_CACHE_ARGS -DCMAKE_TOOLCHAIN_FILE:FILEPATH=
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS "${NUVO_PLATFORM_SIGN_COMMAND}"
  INSTALL_COMMAND "")
set(NUVO_PLATFORM_SIGN_DEPENDS nuvo_host_tools "${NUVO_PLATFORM_SIGN_COMMAND}")
