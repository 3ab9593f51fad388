# libtorrent-rasterbar through its own CMake package: Debian's shared library on Linux, the
# static one that scripts/setup-win32.sh builds into the i686 prefix on Windows.
find_package(LibtorrentRasterbar ${LibtorrentRasterbar_FIND_VERSION} CONFIG QUIET)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibtorrentRasterbar CONFIG_MODE)

if(TARGET LibtorrentRasterbar::torrent-rasterbar)
  # The package turns libtorrent's asserts on for a Debug user, but the library was built
  # without them, and they add members to its classes: a Debug user and the library would lay
  # those classes out differently.
  get_target_property(ltDefinitions LibtorrentRasterbar::torrent-rasterbar INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER ltDefinitions EXCLUDE REGEX "TORRENT_USE_ASSERTS")
  set_target_properties(LibtorrentRasterbar::torrent-rasterbar PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "${ltDefinitions}")
  # A static libtorrent brings static OpenSSL, whose libcrypto calls into these; they must come
  # after it on the link line.
  get_target_property(ltType LibtorrentRasterbar::torrent-rasterbar TYPE)
  if(WIN32 AND ltType STREQUAL "STATIC_LIBRARY")
    set_property(TARGET LibtorrentRasterbar::torrent-rasterbar APPEND PROPERTY
      INTERFACE_LINK_LIBRARIES ws2_32 crypt32 user32 advapi32)
  endif()
endif()
