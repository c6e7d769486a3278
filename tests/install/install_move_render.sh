#!/usr/bin/env bash
# Installs the build into a temporary prefix, moves the installed tree, and
# renders the installed sample still with the moved tool: it must find the
# moved module by its place relative to the executable, not the build folder.
set -euo pipefail

build=$1
source "$(dirname "$0")/work_folder.sh" install
unset LENSMIST_MODULE LENSMIST_FORMATS_LIBRARY

cmake --install "$build" --prefix "$work/first" > "$work/install.log"
mv "$work/first" "$work/moved"
tool="$work/moved/bin/lensmist"
samples="$work/moved/share/lensmist/samples"

fail() { echo "install test: $*" >&2; exit 1; }

[ -x "$tool" ] || fail "no tool at bin/lensmist"
[ -f "$work/moved/share/doc/lensmist/README.md" ] || fail "no README installed"

info=$("$tool" info) || fail "lensmist info failed in the moved tree"
grep -q "$work/moved/" <<< "$info" || fail "the module was not taken from the moved tree: $info"

# Run from an unrelated folder, so that nothing is found by the working folder.
cd "$work"
"$tool" render "$samples/still/color.png" "$samples/still/depth.exr" \
    --scene "$samples/still/scene.json" --near Monkey --far Cone --focus-area 4 --blur 8 \
    -o "$work/result.png" -q || fail "the moved tool could not render the sample still"
[ "$(head -c 4 "$work/result.png" | od -An -c | tr -d ' ')" = "211PNG" ] ||
    fail "result.png is not a PNG"

# WebP and TIFF come from the formats library, found in the moved tree too.
"$tool" render "$samples/still/color.png" "$samples/still/depth.exr" \
    --scene "$samples/still/scene.json" --near Monkey --far Cone --focus-area 4 --blur 8 \
    -o "$work/result.webp" -q || fail "the moved tool could not write a WebP result"
[ "$(head -c 4 "$work/result.webp")" = "RIFF" ] || fail "result.webp is not a WebP file"
"$tool" render "$work/result.webp" "$samples/still/depth.exr" \
    --scene "$samples/still/scene.json" --near Monkey --far Cone --focus-area 4 --blur 8 \
    -o "$work/again.tif" -q || fail "the moved tool could not read a WebP input or write a TIFF"

# The build tree's result for the same frame, byte for byte.
"$build/bin/lensmist" render "$samples/still/color.png" "$samples/still/depth.exr" \
    --scene "$samples/still/scene.json" --near Monkey --far Cone --focus-area 4 --blur 8 \
    -o "$work/reference.png" -q
cmp -s "$work/result.png" "$work/reference.png" || fail "the installed tool renders differently"
# The installed README's examples, run as written from the moved prefix.
readme="$work/moved/share/doc/lensmist/README.md"
awk '/^## Running it/ { inside = 1; next }
     inside && /^## / { exit }
     inside && /^    / { print substr($0, 5) }' "$readme" > "$work/examples.sh"
grep -q '\$T render' "$work/examples.sh" || fail "the installed README has no examples"
(cd "$work/moved" && bash -e "$work/examples.sh" > "$work/examples.log" 2>&1) ||
  fail "the installed README's examples fail: $(tail -n 5 "$work/examples.log")"
for written in still.png still-map.png still.exr seq.0012.png settings.png mine.settings; do
  [ -f "$work/moved/out/$written" ] || fail "the installed README's examples did not write out/$written"
done
echo "installed, moved and rendered from $work/moved"
