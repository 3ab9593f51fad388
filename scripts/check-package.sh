#!/usr/bin/env bash
# Checks a client-folder archive that `cpack` made in BUILD_DIR:
# - one top folder, named as the archive; every program and library of the client folder at its
#   place in it, and no other program or library (a test binary must not ship);
# - each binary of the system the archive is for (PE32, Intel 80386, DLL or not, for win32);
# - the signed files (Thunder module folder, base library) byte for byte as the build made them:
#   packing must not strip or alter a signed file;
# - win32, for every PE file in every folder: ASLR and DEP (DYNAMIC_BASE and NX_COMPAT), the
#   host a GUI program (no console window when a GUI client starts it), and every DLL it imports
#   either one of Windows' own or shipped where the loader finds it: beside the file, or, for a
#   DLL, in the top folder, whose programs load it and have those DLLs loaded already (Wine has
#   more built in than Windows, zlib1.dll say, so a run under Wine does not show a missing one).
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
    "NuvoDownHost.exe@PE32 executable \(GUI\) Intel 80386" "nuvo-client.exe@$exe" "NuvoVavoDoru.dll@$dll" "NuvoGameIPC.dll@$dll"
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
  # Windows' own DLLs that the build may import; anything else must ship.
  declare -A system_dlls
  for dll in advapi32 bcrypt comctl32 crypt32 gdi32 iphlpapi kernel32 msvcrt mswsock normaliz \
    ntdll ole32 oleaut32 rpcrt4 secur32 shell32 shlwapi user32 userenv version wintrust wldap32 ws2_32; do
    system_dlls[$dll.dll]=1
  done
  shipped() { [ -n "$(find "$1" -maxdepth 1 -type f -iname "$2" -print -quit)" ]; }
  pe_files=0
  while IFS= read -r -d '' path; do
    [[ $(file -b "$path") == PE32* ]] || continue
    pe_files=$((pe_files + 1))
    rel=${path#"$top/"}
    dump=$(i686-w64-mingw32-objdump -p "$path")
    flags=$(awk '/^DllCharacteristics/ { on = 1; next } on && /^[^[:space:]]/ { on = 0 }
                 on { print $1 }' <<<"$dump")
    for flag in DYNAMIC_BASE NX_COMPAT; do
      grep -qx "$flag" <<<"$flags" || fail "$rel lacks $flag (DllCharacteristics: $(echo $flags))"
    done
    subsystem=$(sed -n 's/^Subsystem[[:space:]]*[0-9a-f]*[[:space:]]*//p' <<<"$dump")
    if [ "$rel" = NuvoDownHost.exe ] && [ "$subsystem" != "(Windows GUI)" ]; then
      fail "$rel is not a GUI program: subsystem $subsystem"
    fi
    while read -r import; do
      [ -n "$import" ] || continue
      [ -n "${system_dlls[${import,,}]:-}" ] && continue
      shipped "$(dirname "$path")" "$import" && continue
      [[ ${path,,} == *.dll ]] && shipped "$top" "$import" && continue
      fail "$rel imports $import, which neither its folder nor Windows has"
    done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
  done < <(find "$top" -type f -print0 | sort -z)
  [ "$pe_files" -gt 0 ] || fail "no PE files in the archive"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $zip: $failures problem(s)" >&2
  exit 1
fi
echo "check-package: $zip: the $system client folder, $(find "$top" -type f | wc -l) files, as expected"
