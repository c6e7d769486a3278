/*
 * Runs the registered tests between entering and leaving the run folder, returning their result.
 */
#include "support/run_folder.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    test_support::enterRunFolder();
    const int result = RUN_ALL_TESTS();
    test_support::leaveRunFolder();
    return result;
}
