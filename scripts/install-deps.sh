#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, skipping what is there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  libpng-dev libopenexr-dev libcli11-dev nlohmann-json3-dev
  locales clang-format
  libcpp-httplib-dev zlib1g-dev libspng-dev libdeflate-dev
  libopenimageio-dev openimageio-tools libopencolorio-dev libwebp-dev
  chromium chromium-driver python3-selenium
  slurm-wlm munge python3
  python3-dev pybind11-dev python3-numpy python3-pytest blender xvfb xauth
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A locale with a comma as decimal separator, for the settings tests.
if ! locale -a 2>/dev/null | grep -ix 'de_DE\.utf-\?8' >/dev/null; then
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
# The locale scripts/wine-run.sh runs Wine in: code page 1252, and the Unix
# side's names and arguments read as UTF-8 (ctest wine_locale checks both).
if ! locale -a 2>/dev/null | grep -ix 'en_US\.utf-\?8' >/dev/null; then
  "${sudo_cmd[@]}" localedef -i en_US -f UTF-8 en_US.UTF-8
fi
