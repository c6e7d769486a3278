// A test's own scratch folder under TMPDIR (or /tmp), removed with all it
// holds when the test ends, pass or fail. With LENSMIST_KEEP_TEST_FILES=1 in
// the environment it is kept instead, and its path is printed.
#ifndef LENSMIST_TESTS_SUPPORT_TEMP_FOLDER_H
#define LENSMIST_TESTS_SUPPORT_TEMP_FOLDER_H

#include <string>
#include <vector>

namespace test_support {

bool keepTestFiles();

class TempFolder {
public:
    explicit TempFolder(const std::string &prefix = "lensmist-test-");
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const; // names, sorted

private:
    std::string path_;
};

} // namespace test_support

#endif
