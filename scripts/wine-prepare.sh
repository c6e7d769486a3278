#!/usr/bin/env bash
# Creates the Wine prefix once, so that parallel test runs do not race to make it.
set -euo pipefail
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
wineserver -w || true
