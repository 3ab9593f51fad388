#!/usr/bin/env bash
# Checks that the platform seam's headers compile after <windows.h> with the Windows types, using
# the MinGW cross compiler (scripts/setup.sh installs it). Syntax only: nothing is linked.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${NUVO_WIN32_CXX:-i686-w64-mingw32-g++-posix}
check=tests/platform/win32_headers_check.cpp
for header in platform/include/platform/*.h; do
  if ! grep -qx "#include \"platform/${header##*/}\"" "$check"; then
    echo "$check does not include platform/${header##*/}" >&2
    exit 1
  fi
done
"$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Iplatform/include "$check"
"$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -Iplatform/include -DNUVO_SEAM_ONLY "$check"
echo "Seam headers compile after <windows.h> ($cxx)"
