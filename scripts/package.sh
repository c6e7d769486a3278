#!/usr/bin/env bash
# Builds the two release archives from finished native and win32 builds:
#   lensmist-VERSION-host.zip            lensmist.p, INSTALL.txt and the two sample
#                                        settings files, for the host on Windows
#   lensmist-VERSION-linux-ARCH.tar.gz   the installed tree of the tool and its module,
#                                        its binaries stripped
#   lensmist-VERSION-blender.zip         the Blender add-on, for Blender's Install...
#                                        (when the native build made it)
# Usage: scripts/package.sh NATIVE_BUILD WIN32_BUILD OUTPUT_FOLDER
set -euo pipefail

native=$1
win32=$2
out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(lensmist VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

host_files=(
  "$win32/bin/lensmist.p"
  "$root/samples/settings/lensmist-binary.settings"
  "$root/samples/settings/lensmist-text.settings"
)
for file in "${host_files[@]}" "$native/bin/lensmist"; do
  [ -f "$file" ] || { echo "package: $file is missing" >&2; exit 1; }
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

host="lensmist-$version-host"
mkdir "$stage/$host"
cp "${host_files[@]}" "$stage/$host/"
sed "s/@VERSION@/$version/" "$root/scripts/host-install.txt" | sed 's/$/\r/' \
  > "$stage/$host/INSTALL.txt"
rm -f "$out/$host.zip"
(cd "$stage" && cmake -E tar cf "$out/$host.zip" --format=zip "$host")

linux="lensmist-$version-linux-$(uname -m)"
cmake --install "$native" --prefix "$stage/$linux" --strip > /dev/null
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner -czf "$out/$linux.tar.gz" "$linux"

# The add-on as installed, its one folder at the top of the archive.
addon_folder="$stage/$linux/share/lensmist/blender"
addon=""
if [ -d "$addon_folder/lensmist_blender" ]; then
  addon="lensmist-$version-blender"
  rm -f "$out/$addon.zip"
  (cd "$addon_folder" && cmake -E tar cf "$out/$addon.zip" --format=zip lensmist_blender)
fi

echo "$out/$host.zip"
echo "$out/$linux.tar.gz"
if [ -n "$addon" ]; then echo "$out/$addon.zip"; fi
