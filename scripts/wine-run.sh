#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine, quietly, with its exit code.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# The host's names are Windows-1252 text, and Wine takes its ANSI code page
# from the locale: the programs run in a Western one whatever the caller's.
# Wine also reads the Unix side's file names and arguments in the locale's
# charset, so the locale must exist (scripts/install-deps.sh makes it; the
# Windows suite's test wine_locale checks both).
export LC_ALL=en_US.UTF-8
exec wine "$@"
