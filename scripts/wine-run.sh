#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine, quietly, with its exit code.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
