#!/usr/bin/env bash
# Checks a client-folder archive that `cpack` made in BUILD_DIR:
# - one top folder, named as the archive; every program and library of the client folder at its
#   place in it, and no other program or library (a test binary must not ship);
# - each binary of the system the archive is for (PE32, Intel 80386, DLL or not, for win32);
# - the signed files (Thunder module folder, base library) byte for byte as the build made them:
#   packing must not strip or alter a signed file;
# - win32: every DLL a program or library imports is in the archive's top folder, where the
#   loader looks, or is one of Windows' own (Wine has more built in than Windows, zlib1.dll say,
#   so a run under Wine does not show a missing one).
#   scripts/check-package.sh ZIP BUILD_DIR
set -euo pipefail
zip=${1:?usage: check-package.sh ZIP BUILD_DIR}
build=$(cd "${2:?usage: check-package.sh ZIP BUILD_DIR}" && pwd)
name=$(basename "$zip" .zip)
[[ $name =~ ^nuvo-download-worker-([0-9]+(\.[0-9]+)*)-(win32|linux-x86_64)$ ]] ||
  { echo "check-package: unexpected archive name $name" >&2; exit 1; }
version=${BASH_REMATCH[1]}
system=${BASH_REMATCH[3]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top="$work/$name"
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }

[ "$(ls -A "$work")" = "$name" ] || fail "the archive's top level is not the one folder $name: $(ls -A "$work" | tr '\n' ' ')"

# name@what `file` must say of it
if [ "$system" = win32 ]; then
  dll='PE32 executable \(DLL\) .*Intel 80386'
  exe='PE32 executable \((console|GUI)\) Intel 80386'
  expected=(
    "NuvoDownHost.exe@$exe" "nuvo-client.exe@$exe" "NuvoVavoDoru.dll@$dll" "NuvoGameIPC.dll@$dll"
    "NuvoGameHttp.dll@$dll" "NuvoPlatform.dll@$dll" "libstdc++-6.dll@$dll" "libgcc_s_dw2-1.dll@$dll"
    "libwinpthread-1.dll@$dll" "$version/Nuvo/Relay.dll@$dll")
  thunderDll=$dll thunderExe=$exe
else
  so='ELF 64-bit LSB shared object, x86-64'
  exe='ELF 64-bit LSB pie executable, x86-64'
  expected=(
    "NuvoDownHost@$exe" "nuvo-client@$exe" "libNuvoVavoDoru.so@$so" "libNuvoGameIPC.so@$so"
    "libNuvoGameHttp.so@$so" "libNuvoPlatform.so@$so" "$version/Nuvo/Relay.dll@$so")
  # Module images: PE32 files carrying the ELF object.
  thunderDll='PE32 executable \(DLL\) .*Intel 80386' thunderExe='PE32 executable .*Intel 80386'
fi
# Signed files: the archive's copy must be the build's.
signed=("$version/Nuvo/Zizizura.dll@$thunderDll@$build/peers/zizizura/Zizizura.dll")
while IFS= read -r -d '' staged; do
  rel=${staged#"$build/thunder-module/"}
  [[ $rel == *.exe ]] && kind=$thunderExe || kind=$thunderDll
  signed+=("plugin/xunlei/$rel@$kind@$staged")
done < <(find "$build/thunder-module" -type f -print0 | sort -z)
[ "${#signed[@]}" -gt 1 ] || fail "no Thunder module files staged in $build/thunder-module"
if [ ! -f "$build/thunder-module/xldl.dll" ]; then
  fail "the build staged no xldl.dll"
fi

declare -A listed
for entry in "${expected[@]}" "${signed[@]}"; do
  IFS='@' read -r rel kind source <<<"$entry"
  listed[$rel]=1
  path="$top/$rel"
  if [ ! -f "$path" ]; then fail "missing $rel"; continue; fi
  description=$(file -b "$path")
  [[ $description =~ $kind ]] || fail "$rel is not what it should be: $description"
  if [ -n "$source" ] && ! cmp -s "$path" "$source"; then fail "$rel differs from the build's $source"; fi
done
while IFS= read -r -d '' path; do
  rel=${path#"$top/"}
  [ -n "${listed[$rel]:-}" ] || fail "unexpected file $rel"
done < <(find "$top" -type f -print0)

if [ "$system" = win32 ]; then
  # Windows' own DLLs that the build may import; anything else must ship in the top folder.
  declare -A system_dlls
  for dll in advapi32 bcrypt comctl32 crypt32 gdi32 iphlpapi kernel32 msvcrt normaliz ntdll ole32 \
    oleaut32 rpcrt4 secur32 shell32 shlwapi user32 userenv version wintrust wldap32 ws2_32; do
    system_dlls[$dll.dll]=1
  done
  while IFS= read -r -d '' path; do
    rel=${path#"$top/"}
    while read -r import; do
      [ -n "${system_dlls[${import,,}]:-}" ] && continue
      [ -n "$(find "$top" -maxdepth 1 -iname "$import" -print -quit)" ] ||
        fail "$rel imports $import, which neither the archive's top folder nor Windows has"
    done < <(i686-w64-mingw32-objdump -p "$path" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done < <(find "$top" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $zip: $failures problem(s)" >&2
  exit 1
fi
echo "check-package: $zip: the $system client folder, $(find "$top" -type f | wc -l) files, as expected"
