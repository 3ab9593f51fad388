# The client folder as one archive: `cpack` in a build folder packs what `cmake --install` lays
# out there into nuvo-download-worker-<version>-<system>.zip, the folder itself at the top.
# Linked programs are stripped in the archive (install(TARGETS) only: the signed Thunder module
# files and the platform-signed base library are copied untouched, their signatures intact).
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME "nuvo-download-worker")
set(CPACK_PACKAGE_VENDOR "Nuvo Game")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Download worker of the Nuvo game-platform client")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_SYSTEM_NAME win32)
  else()
    set(CPACK_SYSTEM_NAME win64)
  endif()
else()
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" CPACK_SYSTEM_NAME)
endif()
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}")
set(CPACK_GENERATOR ZIP)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
