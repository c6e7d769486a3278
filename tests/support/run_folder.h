// One folder for everything a test program's run makes in TMPDIR: made at
// the start, TMPDIR pointed at it (for the tests' own folders and the tools
// they start), removed at the end. A guard process removes it too when the
// run is killed or crashes (a ctest timeout, a sanitizer's abort), so that
// nothing is left behind, pass or fail. With LENSMIST_KEEP_TEST_FILES=1 it
// is kept and its path printed. Nothing is done where there is no fork().
#ifndef LENSMIST_TESTS_SUPPORT_RUN_FOLDER_H
#define LENSMIST_TESTS_SUPPORT_RUN_FOLDER_H

namespace test_support {

// Call before the first test (before any thread is started) and after the last.
void enterRunFolder();
void leaveRunFolder();

} // namespace test_support

#endif
