# Cross build for 32-bit Windows with MinGW-w64, posix thread model (the win32 model has no
# std::thread, which GoogleTest needs). Dependencies come from the prefix that
# scripts/setup-win32.sh fills; tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(NUVO_WIN32_HOST i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NUVO_WIN32_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NUVO_WIN32_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${NUVO_WIN32_HOST}-windres)

# An empty value (the preset passes the environment's, which may be unset) means the default.
if(NOT NUVO_WIN32_PREFIX)
  if(DEFINED ENV{NUVO_WIN32_PREFIX} AND NOT "$ENV{NUVO_WIN32_PREFIX}" STREQUAL "")
    set(NUVO_WIN32_PREFIX "$ENV{NUVO_WIN32_PREFIX}")
  else()
    set(NUVO_WIN32_PREFIX /opt/nuvo-win32)
  endif()
  set(NUVO_WIN32_PREFIX "${NUVO_WIN32_PREFIX}" CACHE PATH "Prefix of the i686 Windows dependencies" FORCE)
endif()
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NUVO_WIN32_PREFIX)

set(CMAKE_FIND_ROOT_PATH ${NUVO_WIN32_PREFIX} /usr/${NUVO_WIN32_HOST})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The host's pkg-config, reading only the prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${NUVO_WIN32_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
# Static zlib and OpenSSL: libz-mingw-w64-dev ships zlib1.dll's import library as well.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
