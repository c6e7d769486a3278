// Every output reaches the disk before it takes its name, and its folder after:
// the file is flushed (fsync) before the rename that puts it in place, then the
// folder that holds the new name. --no-sync leaves both out.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace cli_testing {
namespace {

// Splits on newlines with getline, so a newline at the end adds no empty entry: "a\nb\n" gives two
// lines, and empty text gives none.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

// The recorder reads a descriptor's path from /proc/self/fd, where symbolic links are already
// resolved. A folder reached through a link has to be resolved the same way or the two texts would
// differ. A path that realpath cannot resolve comes back unchanged.
std::string realFolder(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? resolved : path;
}

class OutputSync : public ::testing::Test {
protected:
    void SetUp() override {
        const SyntheticFrame frame = makeFrame(12, 10, [](int x, int) { return 1.0f + float(x); });
        writeColorPng(file("color.png"), frame);
        writeDepthExr(file("depth.exr"), frame);
    }
    std::string file(const std::string &name) const { return folder_.file(name); }

    // The calls the tool made for `arguments`, as the recorder logged them.
    std::vector<std::string> recorded(const std::vector<std::string> &arguments) {
        // The log has a folder apart from the outputs. The recorder only appends, so the log of an
        // earlier run is removed first; its calls would otherwise count for this run too.
        const std::string log = logs_.file("calls.log");
        std::remove(log.c_str());
        ToolResult run;
        {
            // A sanitizer build's tool would refuse a library loaded before its runtime.
            const char *asan = std::getenv("ASAN_OPTIONS");
            // Options already set are kept and the new one is added at the end, after a colon. The
            // three variables are held in an inner scope that ends before the log is read.
            ScopedEnvironment order("ASAN_OPTIONS",
                                    std::string(asan ? asan : "") + ":verify_asan_link_order=0");
            ScopedEnvironment preload("LD_PRELOAD", LENSMIST_SYNC_RECORDER);
            ScopedEnvironment logged("LENSMIST_SYNC_LOG", log);
            run = runTool(arguments);
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The recorder creates the log at its first call, so a run that made none leaves no file
        // and gives an empty list.
        return fileExists(log) ? lines(readFileText(log)) : std::vector<std::string>{};
    }

    // The file renamed to `path` was flushed before the rename, its folder after.
    static void expectSynced(const std::vector<std::string> &calls, const std::string &path) {
        SCOPED_TRACE(path);
        // The size of the list stands for "not found"; the assertion after the loop relies on it.
        size_t renamed = calls.size();
        std::string temporary;
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string suffix = " " + path;
            // The line must start with the call and end with a space and the path, so a rename
            // away from the path does not match, nor does a longer path that merely ends the same.
            // With several matches the last one counts.
            if (calls[i].rfind("rename ", 0) == 0 && calls[i].size() > suffix.size() &&
                calls[i].compare(calls[i].size() - suffix.size(), suffix.size(), suffix) == 0) {
                renamed = i;
                // Cuts out the source name between "rename " (7 characters) and the suffix. For
                // "rename /a/t /a/o" and the path "/a/o" that is 16 - 7 - 5 = 4 characters,
                // "/a/t".
                temporary = calls[i].substr(7, calls[i].size() - 7 - suffix.size());
            }
        }
        ASSERT_LT(renamed, calls.size()) << "no rename to " << path;
        bool fileFlushed = false, folderFlushed = false;
        // Only calls logged before the rename count here, and only later ones for the folder
        // below: a flush on the wrong side of the rename does not satisfy either check.
        for (size_t i = 0; i < renamed; ++i)
            fileFlushed = fileFlushed || calls[i] == "fsync " + temporary;
        const std::string folder = realFolder(path.substr(0, path.find_last_of('/')));
        for (size_t i = renamed + 1; i < calls.size(); ++i)
            folderFlushed = folderFlushed || calls[i] == "fsync " + folder;
        EXPECT_TRUE(fileFlushed) << "the file was not flushed before its rename";
        EXPECT_TRUE(folderFlushed) << "the folder was not flushed after the rename";
    }

    TempFolder folder_;
    TempFolder logs_;
};

TEST_F(OutputSync, EveryOutputIsFlushedBeforeItsRenameAndItsFolderAfter) {
    // One run writes three outputs, and each is then looked up in the same list of calls.
    const std::vector<std::string> render{"render",
                                          file("color.png"),
                                          file("depth.exr"),
                                          "-o",
                                          file("out.exr"),
                                          "--focus-map",
                                          file("map.png"),
                                          "--contact-sheet",
                                          file("sheet.png"),
                                          "--near-depth",
                                          "4"};
    const std::vector<std::string> calls = recorded(render);
    for (const char *name : {"out.exr", "map.png", "sheet.png"})
        expectSynced(calls, file(name));
    const std::vector<std::string> settings =
        recorded({"settings", "write", file("block.settings"), "--blur", "4"});
    expectSynced(settings, file("block.settings"));

    std::vector<std::string> unsynced = render;
    unsynced.push_back("--no-sync");
    // rfind with position 0 matches only at the start of the line, so this refuses a flush of
    // whatever path while renames may still be logged.
    for (const std::string &call : recorded(unsynced))
        EXPECT_NE(call.rfind("fsync ", 0), 0u) << call;
    for (const std::string &call :
         recorded({"settings", "write", file("block.settings"), "--blur", "5", "--no-sync"}))
        EXPECT_NE(call.rfind("fsync ", 0), 0u) << call;
    EXPECT_TRUE(fileExists(file("out.exr")));
}

} // namespace
} // namespace cli_testing
