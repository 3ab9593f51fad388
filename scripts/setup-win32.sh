#!/usr/bin/env bash
# Prepares the i686 Windows build: installs the MinGW cross compiler, Wine and Xvfb, then builds
# the dependencies from Debian's own sources, static, into a prefix outside the source tree
# (NUVO_WIN32_PREFIX, default /opt/nuvo-win32). A dependency whose source version is the one
# recorded in the prefix's stamp file is not built again; a fresh machine builds all of them.
# Each step prints the seconds it took.
set -euo pipefail

PREFIX=${NUVO_WIN32_PREFIX:-/opt/nuvo-win32}
WORK=${NUVO_WIN32_WORK:-/var/tmp/nuvo-win32-src}
HOST=i686-w64-mingw32
JOBS=${NUVO_WIN32_JOBS:-$(nproc)}
STAMP="$PREFIX/versions.stamp"
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TOOLCHAIN="$ROOT/cmake/toolchain-i686-w64-mingw32.cmake"
# Raised when a recipe below changes, so that the prefix is rebuilt with it.
RECIPE=2
# Raised when one dependency's recipe changes, so that only it is rebuilt.
declare -A REVISION=([openssl]=1)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

step_start=0
step() { step_start=$(date +%s); echo "setup-win32: $*"; }
step_done() { echo "setup-win32: $1 done in $(( $(date +%s) - step_start )) s"; }

# --- packages ------------------------------------------------------------------------------

PACKAGES=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix libz-mingw-w64-dev
  wine wine32:i386 xvfb xauth
  dpkg-dev cmake ninja-build pkg-config make perl patch googletest
  # What the build runs on the build machine: key generation, signing, packing the archive.
  openssl osslsigncode gcab
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The release's source entry, so that `apt-get source` finds the packages built below. The
# security archive is left out: its mirrors often carry no sources.
add_deb_src() {
  local list=/etc/apt/sources.list.d/nuvo-deb-src.sources
  local codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  $SUDO tee "$list" >/dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

step "packages"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
add_deb_src || true
$SUDO apt-get update -q
missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup-win32: installing ${missing[*]}"
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
step_done "packages"

# --- sources -------------------------------------------------------------------------------

$SUDO mkdir -p "$PREFIX" "$WORK"
if [ -n "$SUDO" ]; then $SUDO chown "$(id -u):$(id -g)" "$PREFIX" "$WORK"; fi
touch "$STAMP"

# The version `apt-get source` would fetch for a source package.
source_version() {
  apt-get source --print-uris -qq "$1" | grep -o "'[^']*\.dsc'" | head -1 \
    | sed -E "s/.*_([^_]+)\.dsc'$/\1/; s/%7[eE]/~/g; s/%2[bB]/+/g; s/%3[aA]/:/g"
}
recorded_version() { awk -v n="$1" '$1 == n { print $2 }' "$STAMP"; }
record_version() {
  awk -v n="$1" '$1 != n' "$STAMP" >"$STAMP.new"
  echo "$1 $2" >>"$STAMP.new"
  mv "$STAMP.new" "$STAMP"
}

# Fetches and unpacks a source package into a fresh folder; prints that folder.
fetch_source() {
  local pkg=$1 version=$2 dir="$WORK/$1-$2"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -q "$pkg" >fetch.log 2>&1) \
    || { cat "$dir/fetch.log" >&2; return 1; }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

cmake_cross() {
  local src=$1 build=$2
  shift 2
  rm -rf "$build"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DNUVO_WIN32_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$build.configure.log" 2>&1 \
    || { cat "$build.configure.log" >&2; return 1; }
  cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 \
    || { tail -n 50 "$build.build.log" >&2; return 1; }
  cmake --install "$build" >/dev/null
}

# --- recipes: each gets its unpacked source folder as $1 -----------------------------------

build_minizip() {
  local src=$1/contrib/minizip out="$WORK/minizip-obj"
  rm -rf "$out" && mkdir -p "$out" "$PREFIX/include/minizip" "$PREFIX/lib/pkgconfig"
  for f in ioapi unzip zip iowin32; do
    $HOST-gcc-posix -O2 -c "$src/$f.c" -o "$out/$f.o"
  done
  $HOST-ar rcs "$PREFIX/lib/libminizip.a" "$out"/*.o
  cp "$src"/{ioapi,unzip,zip,iowin32,crypt}.h "$PREFIX/include/minizip/"
  cat >"$PREFIX/lib/pkgconfig/minizip.pc" <<EOF
prefix=$PREFIX
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: ZIP archive reading and writing (zlib's contribution)
Version: ${2:-0}
Libs: -L\${libdir} -lminizip -lz
Cflags: -I\${includedir}/minizip
EOF
}

build_jsoncpp() {
  cmake_cross "$1" "$WORK/jsoncpp-build" -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_EXAMPLE=OFF \
    -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON
}

build_libmspack() {
  local src=$1
  [ -x "$src/configure" ] || src=$(dirname "$(find "$1" -name configure -type f | head -1)")
  (cd "$src" && ./configure -q --host=$HOST --prefix="$PREFIX" --disable-shared \
      --enable-static CC=$HOST-gcc-posix >configure.log 2>&1 \
    && make -j "$JOBS" >make.log 2>&1 && make install >/dev/null 2>&1) \
    || { tail -n 30 "$src"/*.log >&2; return 1; }
  # The library is built with a 64-bit off_t; its users must agree (MSPACK_SYS_SELFTEST).
  sed -i 's|^Cflags: .*|& -D_FILE_OFFSET_BITS=64|' "$PREFIX/lib/pkgconfig/libmspack.pc"
}

build_openssl() {
  local src=$1
  # Debian's pic.patch forces -fPIC options on every target, which MinGW's
  # configuration does not take.
  if [ -f "$src/debian/patches/pic.patch" ]; then
    (cd "$src" && patch -R -p1 -s <debian/patches/pic.patch)
  fi
  # no-atexit: a static OpenSSL inside one of our DLLs would put its cleanup into the C
  # runtime's exit list, which on Windows belongs to the process and outlives a freed DLL.
  (cd "$src" && ./Configure mingw no-shared no-tests no-module no-dso no-atexit \
      --cross-compile-prefix=$HOST- --prefix="$PREFIX" --libdir=lib \
      CC=gcc-posix CXX=g++-posix >configure.log 2>&1 \
    && make -j "$JOBS" build_libs >make.log 2>&1 \
    && make install_dev >install.log 2>&1) \
    || { tail -n 30 "$src"/configure.log "$src"/make.log >&2; return 1; }
}

build_curl() {
  cmake_cross "$1" "$WORK/curl-build" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=ON \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF
}

build_googletest() {
  cmake_cross "$1" "$WORK/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
}

build_httplib() {
  # Header-only: the source's full header (the packaged one declares only).
  cp "$1/httplib.h" "$PREFIX/include/httplib.h"
  cat >"$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$PREFIX
includedir=\${prefix}/include

Name: cpp-httplib
Description: HTTP server and client, header only
Version: ${2:-0}
Libs: -lws2_32 -lcrypt32
Cflags: -I\${includedir}
EOF
}

# Boost's headers as Debian packages them (libtorrent needs only headers: Boost.System is
# header-only since 1.69). $1 is the unpacked binary package.
build_boost_headers() {
  rm -rf "$PREFIX/include/boost"
  cp -a "$1/usr/include/boost" "$PREFIX/include/boost"
}

# Unpacks a binary package's files into a fresh folder; prints that folder.
fetch_binary() {
  local pkg=$1 dir="$WORK/$1-deb"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get download -q "$pkg" >fetch.log 2>&1 && dpkg-deb -x ./*.deb root) \
    || { cat "$dir/fetch.log" >&2; return 1; }
  echo "$dir/root"
}

build_libtorrent() {
  local src=$1
  # 32-bit MinGW has two alignments for std::max_align_t; the handler storage inside many of
  # libtorrent's classes is fixed at the C runtime's 8 so that every file lays them out alike.
  patch -d "$src" -p1 -s <"$ROOT/scripts/win32-patches/libtorrent-handler-alignment.patch"
  cmake_cross "$src" "$WORK/libtorrent-build" -Dbuild_tests=OFF -Dbuild_examples=OFF \
    -Dbuild_tools=OFF -Dpython-bindings=OFF -DBoost_INCLUDE_DIR="$PREFIX/include" \
    -DOPENSSL_ROOT_DIR="$PREFIX"
}

# name, Debian source package (or "-" with a local version), recipe
build_dependency() {
  local name=$1 pkg=$2 recipe=$3 version src
  step "$name"
  if [ "$pkg" = "-" ]; then
    version=$4
  else
    version=$(source_version "$pkg")
    [ -n "$version" ] || { echo "setup-win32: no source for $pkg" >&2; return 1; }
  fi
  version="$version+r$RECIPE${REVISION[$name]:+.${REVISION[$name]}}"
  if [ "$(recorded_version "$name")" = "$version" ]; then
    echo "setup-win32: $name $version already built"
    return 0
  fi
  if [ "$pkg" = "-" ]; then
    src=$5
  else
    src=$(fetch_source "$pkg" "${version%+r*}")
  fi
  "$recipe" "$src" "${version%%-*}"
  record_version "$name" "$version"
  step_done "$name $version"
}

gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null \
  || dpkg-query -W -f='${Version}' libgtest-dev)

all_start=$(date +%s)
build_dependency minizip zlib build_minizip
build_dependency jsoncpp libjsoncpp-dev build_jsoncpp
build_dependency libmspack libmspack build_libmspack
build_dependency openssl openssl build_openssl
build_dependency curl curl build_curl
build_dependency googletest - build_googletest "$gtest_version" /usr/src/googletest
build_dependency cpp-httplib cpp-httplib build_httplib
# Boost's headers come from the package that Debian's libboost-dev stands for (libboost1.74-dev).
boost_pkg=$(apt-cache depends libboost-dev \
  | awk '$1 == "Depends:" && $2 ~ /^libboost[0-9.]+-dev$/ { print $2; exit }')
boost_version=$(apt-cache policy "$boost_pkg" | awk '$1 == "Candidate:" { print $2 }')
# Checked here too, so that an unchanged version is not downloaded again.
if [ "$(recorded_version boost-headers)" = "$boost_version+r$RECIPE" ]; then
  echo "setup-win32: boost-headers $boost_version+r$RECIPE already built"
else
  build_dependency boost-headers - build_boost_headers "$boost_version" \
    "$(fetch_binary "$boost_pkg")"
fi
build_dependency libtorrent libtorrent-rasterbar build_libtorrent
echo "setup-win32: dependencies ready in $PREFIX ($(( $(date +%s) - all_start )) s)"
