# Sourced by the install tests: sets $work to a fresh folder under $TMPDIR (or
# /tmp), removed however the test ends unless LENSMIST_KEEP_TEST_FILES asks to
# keep it. Takes the test's name, for the folder's.
work=$(mktemp -d -t "lensmist-$1-test-XXXXXX")
remove_work() {
  if [ -n "${LENSMIST_KEEP_TEST_FILES:-}" ] && [ "$LENSMIST_KEEP_TEST_FILES" != 0 ]; then
    echo "kept $work (LENSMIST_KEEP_TEST_FILES)" >&2
  else
    rm -rf "$work"
  fi
}
trap remove_work EXIT
