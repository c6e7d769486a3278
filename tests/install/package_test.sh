#!/usr/bin/env bash
# scripts/package.sh on this build: the host archive holds the plug-in, its
# install text (what the samples are for, what the plug-in needs) and both
# sample settings files, under a name the host does not take for a scene; the
# Linux archive holds the installed tree, its binaries stripped, which renders
# the sample still once unpacked anywhere.
# A stand-in takes the place of the Windows build's lensmist.p.
set -euo pipefail

source_dir=$1
build=$2
source "$(dirname "$0")/work_folder.sh" package
unset LENSMIST_MODULE

fail() { echo "package test: $*" >&2; exit 1; }

for sample in lensmist-binary.settings lensmist-text.settings; do
  if [ ! -f "$source_dir/samples/settings/$sample" ]; then
    echo "package test: samples/settings/$sample is not there yet; skipped"
    exit 77
  fi
done

mkdir -p "$work/win32/bin"
printf 'MZ stand-in for the plug-in' > "$work/win32/bin/lensmist.p"
bash "$source_dir/scripts/package.sh" "$build" "$work/win32" "$work/out" > "$work/made"

version=$(sed -n 's/^project(lensmist VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
host="$work/out/lensmist-$version-host.zip"
linux="$work/out/lensmist-$version-linux-$(uname -m).tar.gz"
[ -f "$host" ] || fail "no $host"
[ -f "$linux" ] || fail "no $linux"

mkdir "$work/host" "$work/linux"
(cd "$work/host" && cmake -E tar xf "$host")
listed=$(cd "$work/host" && find . -type f | sort | tr '\n' ' ')
expected="./lensmist-$version-host/INSTALL.txt ./lensmist-$version-host/lensmist-binary.settings \
./lensmist-$version-host/lensmist-text.settings ./lensmist-$version-host/lensmist.p "
[ "$listed" = "$expected" ] || fail "the host archive holds: $listed"
cmp -s "$work/host/lensmist-$version-host/lensmist.p" "$work/win32/bin/lensmist.p" ||
  fail "the host archive's lensmist.p is not the build's"
for sample in lensmist-binary.settings lensmist-text.settings; do
  cmp -s "$work/host/lensmist-$version-host/$sample" "$source_dir/samples/settings/$sample" ||
    fail "$sample differs from samples/settings"
done
install_text="$work/host/lensmist-$version-host/INSTALL.txt"
grep -q "lensmist.p" "$install_text" || fail "INSTALL.txt says nothing"
grep -q "@VERSION@" "$install_text" && fail "INSTALL.txt keeps @VERSION@"
for needed in "Windows 95" "Windows NT 4.0" "Pentium" "32-bit" "do not load them" \
  "lensmist-binary.settings" "--settings FILE"; do
  tr -d '\r' < "$install_text" | tr '\n' ' ' | grep -q -- "$needed" ||
    fail "INSTALL.txt does not say \"$needed\""
done
grep -q "\.lws" "$install_text" && fail "INSTALL.txt still names .lws files"

tar -xzf "$linux" -C "$work/linux"
tree="$work/linux/lensmist-$version-linux-$(uname -m)"
for file in bin/lensmist lib/lensmist/liblensmist.so lib/lensmist/liblensmist_formats.so \
  lib/lensmist/liblensmist_preview.so share/doc/lensmist/README.md; do
  [ -f "$tree/$file" ] || fail "the Linux archive lacks $file"
done
for binary in bin/lensmist lib/lensmist/liblensmist.so lib/lensmist/liblensmist_formats.so \
  lib/lensmist/liblensmist_preview.so; do
  readelf -S "$tree/$binary" | grep -q -E '\.(symtab|debug_info)' &&
    fail "the Linux archive's $binary is not stripped"
done
grep -q 'build/' "$tree/share/doc/lensmist/README.md" &&
  fail "the Linux archive's README speaks of build/"
[ -f "$tree/share/doc/lensmist/preview.png" ] || fail "the Linux archive lacks the README's picture"
samples="$tree/share/lensmist/samples"

# With the Python module built, the archive holds it and the add-on, which
# has its zip of its own, and the unpacked module renders with the module
# installed beside it.
if [ -d "$build/python" ]; then
  addon="$work/out/lensmist-$version-blender.zip"
  [ -f "$addon" ] || fail "no $addon"
  mkdir "$work/addon"
  (cd "$work/addon" && cmake -E tar xf "$addon")
  [ -f "$work/addon/lensmist_blender/__init__.py" ] || fail "the add-on's zip lacks its __init__.py"
  python=$(cd "$tree" && ls -d lib/python3*/dist-packages)
  compgen -G "$tree/$python/lensmist.*.so" > /dev/null ||
    fail "the Linux archive lacks $python/lensmist.*.so"
  [ -f "$tree/share/lensmist/blender/lensmist_blender/__init__.py" ] ||
    fail "the Linux archive lacks the add-on"
  (cd "$work" && PYTHONPATH="$tree/$python" /usr/bin/python3 -c '
import sys, lensmist
samples = sys.argv[1]
color = lensmist.read_image(samples + "/still/color.png")
depth = lensmist.read_depth(samples + "/still/depth.exr")
lensmist.write_image(sys.argv[2], lensmist.render(color, depth, near_depth=9, far_depth=13,
                                                  blur=4, engine="module"))
' "$samples" "$work/python.png") || fail "the unpacked Python module could not render"
fi
"$tree/bin/lensmist" render "$samples/still/color.png" "$samples/still/depth.exr" \
  --near-depth 9 --far-depth 13 --blur 4 -o "$work/result.png" -q ||
  fail "the unpacked tool could not render the sample still"
if [ -f "$work/python.png" ]; then
  cmp -s "$work/python.png" "$work/result.png" || fail "the unpacked Python module renders differently"
fi
echo "packaged: $(tr '\n' ' ' < "$work/made")"
