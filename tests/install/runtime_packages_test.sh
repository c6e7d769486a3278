#!/usr/bin/env bash
# The README's list of the Debian packages the installed tool needs at run time
# is the truth: every library the installed tool, module, formats library
# (OpenImageIO, OpenColorIO, libwebp: loaded when a file needs them) and preview
# library (the web server: loaded for `lensmist preview`) name (readelf -d),
# mapped to its package by dpkg -S, and nothing more. The installed README
# holds the same list, speaks of the installed tree (no build/ folder, no make
# target) and has its picture beside it.
set -euo pipefail

source_dir=$1
build=$2
source "$(dirname "$0")/work_folder.sh" runtime

fail() { echo "runtime packages test: $*" >&2; exit 1; }
for command in readelf dpkg-query ldd; do
  command -v "$command" > /dev/null || { echo "no $command here; skipped"; exit 77; }
done

cmake --install "$build" --prefix "$work/prefix" > /dev/null
binaries=("$work/prefix/bin/lensmist" "$work/prefix/lib/lensmist/liblensmist.so"
  "$work/prefix/lib/lensmist/liblensmist_formats.so"
  "$work/prefix/lib/lensmist/liblensmist_preview.so")

# The package that holds a library file, by its path or the path it resolves to
# (with a merged /usr, dpkg may know either spelling).
package_of() {
  local path=$1 candidate owner
  for candidate in "$path" "$(readlink -f "$path")" "${path#/usr}" "/usr$path"; do
    owner=$(dpkg -S "$candidate" 2> /dev/null | head -n 1 | cut -d: -f1) || true
    if [ -n "$owner" ]; then echo "$owner"; return; fi
  done
  fail "no Debian package holds $path"
}

needed=""
for binary in "${binaries[@]}"; do
  [ -f "$binary" ] || fail "$binary is not installed"
  resolved=$(ldd "$binary")
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ "$soname" = liblensmist.so ] && continue
    path=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }' <<< "$resolved")
    [ -n "$path" ] || fail "$binary needs $soname, which is not found here"
    needed+="$(package_of "$path")"$'\n'
  done
done
needed=$(sort -u <<< "$needed" | sed '/^$/d')

# The backquoted names of the paragraph that begins with the list's heading.
listed_in() {
  awk '/^Debian packages it needs at run time:/ { inside = 1 }
       inside && /^$/ { exit }
       inside { print }' "$1" | grep -o '`[^`]*`' | tr -d '`' | sort -u
}
readme=$(listed_in "$source_dir/README.md")
[ -n "$readme" ] || fail "README.md has no list of the packages needed at run time"
if [ "$readme" != "$needed" ]; then
  fail "README.md lists: $(echo $readme); the installed binaries need: $(echo $needed)" \
    "(missing from the list: $(comm -13 <(echo "$readme") <(echo "$needed") | tr '\n' ' ')" \
    "listed but not needed: $(comm -23 <(echo "$readme") <(echo "$needed") | tr '\n' ' '))"
fi

# The web server's libraries are the preview library's alone, so that no other
# command pays for loading them; the installed tool finds that library (a
# preview of a missing input fails on the input, as the preview's own plan says).
if readelf -d "$work/prefix/bin/lensmist" | grep -q -E '\[(libcpp-httplib|libssl|libcrypto)'; then
  fail "bin/lensmist itself names the web server's libraries"
fi
readelf -d "$work/prefix/lib/lensmist/liblensmist_preview.so" | grep -q '\[libcpp-httplib' ||
  fail "the preview library does not name cpp-httplib"
status=0
preview_err=$("$work/prefix/bin/lensmist" preview "$work/missing.png" "$work/missing.exr" \
  --near-depth 1 --far-depth 2 2>&1 > /dev/null) || status=$?
[ "$status" = 3 ] || fail "the installed preview of a missing input ended with $status: $preview_err"
grep -q "cannot start" <<< "$preview_err" && fail "the installed preview did not start: $preview_err"

installed="$work/prefix/share/doc/lensmist/README.md"
[ -f "$installed" ] || fail "no README installed"
[ "$(listed_in "$installed")" = "$readme" ] ||
  fail "the installed README's list differs from README.md's"
if grep -n -E 'build/|make (demo|native|test|package)' "$installed"; then
  fail "the installed README speaks of the source tree"
fi
for picture in $(grep -o '!\[[^]]*\]([^)]*)' "$installed" | sed 's/.*(\(.*\))/\1/'); do
  [ -f "$(dirname "$installed")/$picture" ] || fail "the installed README's picture $picture is not installed"
done
grep -q '!\[' "$installed" || fail "the installed README shows no picture"
echo "run-time packages: $(echo $needed)"
