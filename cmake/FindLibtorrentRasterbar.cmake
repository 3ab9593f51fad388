# libtorrent-rasterbar through its own CMake package: Debian's shared library on Linux, the
# static one that scripts/setup-win32.sh builds into the i686 prefix on Windows.
find_package(LibtorrentRasterbar ${LibtorrentRasterbar_FIND_VERSION} CONFIG QUIET)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibtorrentRasterbar CONFIG_MODE)

if(TARGET LibtorrentRasterbar::torrent-rasterbar)
  # A static libtorrent brings static OpenSSL, whose libcrypto calls into these; they must come
  # after it on the link line. CMake's FindOpenSSL adds the first two and MinGW's driver the
  # others today; named here so that the order does not rest on either.
  get_target_property(ltType LibtorrentRasterbar::torrent-rasterbar TYPE)
  if(WIN32 AND ltType STREQUAL "STATIC_LIBRARY")
    set_property(TARGET LibtorrentRasterbar::torrent-rasterbar APPEND PROPERTY
      INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)
  endif()
endif()
