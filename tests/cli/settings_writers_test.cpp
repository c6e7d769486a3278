// `lensmist settings write` follows the output rules of render's -o: links
// followed, every mode bit kept, read-only files and other kinds of file
// refused, FIFOs and devices written in place, "-" as standard output; and it
// never replaces a file that is no settings block, nor a block by defaults.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace cli_testing {
namespace {

// Uses lstat, so a link reports its own type and not that of its target; the link test depends on
// this. If the call fails, the zeroed struct gives mode 0 and the later type checks fail too.
mode_t modeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own empty
// folder.
class SettingsWriters : public ::testing::Test {
protected:
    std::string file(const std::string &name) const { return folder_.file(name); }
    // The block `settings write` makes for --blur `blur`, in a scratch file.
    std::string blockFor(int blur, bool text = false) {
        // The scratch file is new at each call, so the rules for existing files don't come into
        // play, and it is removed afterwards so that later checks of the folder's entries see only
        // the test's own files. The expected bytes come from the tool itself: these tests are
        // about where and how a block lands, while the settings command tests compare its bytes
        // with the module's.
        const std::string scratch = file("scratch.bin");
        std::vector<std::string> arguments{"settings", "write", scratch, "--blur",
                                           std::to_string(blur)};
        if (text)
            arguments.push_back("--text");
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = readFileText(scratch);
        std::remove(scratch.c_str());
        return bytes;
    }
    TempFolder folder_;
};

TEST_F(SettingsWriters, AReplacedBlockKeepsItsModeAndReadOnlyNeedsForce) {
    // The two blurs differ, so the content alone tells whether the file was replaced.
    const std::string old = blockFor(1);
    const std::string wanted = blockFor(6);
    // 02755 and 04644 carry the set-group-ID and set-user-ID bits, which a plain copy of the rwx
    // bits would lose. 0444 appears twice: refused with exit code 5 and its old bytes kept, then
    // replaced under --force and still read-only afterwards.
    const struct {
        mode_t mode;
        bool force;
        int exitCode;
    } cases[] = {{0640, false, 0}, {0600, false, 0}, {02755, false, 0}, {04644, false, 0},
                 {0444, false, 5}, {0444, true, 0},  {0400, true, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.force ? " --force" : ""));
        const std::string path = file("kept.bin");
        // The previous case may have left a read-only file, which writeFileText could not open as
        // an ordinary user. Removing it needs write permission only on the folder.
        std::remove(path.c_str());
        writeFileText(path, old);
        // The mode is set after the content is written: a read-only file could not be filled, and
        // a write may clear the set-ID bits. Unlike the mode given at creation, chmod is not
        // reduced by the umask.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::vector<std::string> arguments{"settings", "write", path, "--blur", "6"};
        if (c.force)
            arguments.push_back("--force");
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The mask drops the file type and keeps the twelve permission bits, special ones
        // included.
        EXPECT_EQ(modeOf(path) & 07777, c.mode);
        EXPECT_EQ(readFileText(path), c.exitCode == 0 ? wanted : old);
        if (c.exitCode != 0)
            EXPECT_NE(run.err.find("is read-only; give --force"), std::string::npos) << run.err;
    }
    EXPECT_EQ(folder_.entries(), std::vector<std::string>{"kept.bin"});
}

TEST_F(SettingsWriters, ALinkIsFollowedAndItsTargetReplaced) {
    const std::string wanted = blockFor(6);
    ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
    writeFileText(file("real/target.bin"), blockFor(1));
    // The link's text is relative, so it has to be resolved from the folder that holds the link,
    // not from the tool's working directory.
    ASSERT_EQ(symlink("real/target.bin", file("link.bin").c_str()), 0);
    const ToolResult run = runTool({"settings", "write", file("link.bin"), "--blur", "6"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(modeOf(file("link.bin")))) << "the link must stay a link";
    // Had the new file been renamed over the link itself, the target would still hold the block
    // for blur 1.
    EXPECT_EQ(readFileText(file("real/target.bin")), wanted);
}

TEST_F(SettingsWriters, AFileThatIsNoSettingsBlockNeedsForce) {
    const SyntheticFrame frame = makeFrame(8, 6, [](int x, int) { return float(x); });
    writeColorPng(file("mycolor.png"), frame);
    writeFileText(file("notes.txt"), "two\nlines\n");
    // Far longer than the 524 bytes of a binary block, so a file of zeros is covered as well as a
    // picture and a short text.
    writeFileText(file("large.mov"), std::string(200000, '\0'));
    const std::string wanted = blockFor(4);
    for (const char *name : {"mycolor.png", "notes.txt", "large.mov"}) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        const std::string before = readFileText(path);
        // The refused and the forced run differ only in --force, so nothing else can explain the
        // different outcome.
        const ToolResult refused = runTool({"settings", "write", path, "--blur", "4"});
        EXPECT_EQ(refused.exitCode, 5) << refused.err;
        EXPECT_NE(refused.err.find(path + " exists and is not a "), std::string::npos)
            << refused.err;
        EXPECT_NE(refused.err.find("give --force to replace it"), std::string::npos);
        EXPECT_EQ(readFileText(path), before);
        const ToolResult forced = runTool({"settings", "write", path, "--blur", "4", "--force"});
        EXPECT_EQ(forced.exitCode, 0) << forced.err;
        EXPECT_EQ(readFileText(path), wanted);
    }
    // A block in the other form is a settings block: replaced without --force.
    writeFileText(file("text.settings"), blockFor(2, true));
    EXPECT_EQ(runTool({"settings", "write", file("text.settings"), "--blur", "4"}).exitCode, 0);
    EXPECT_EQ(readFileText(file("text.settings")), wanted);
}

TEST_F(SettingsWriters, NoValueGivenReplacesNoExistingFile) {
    const std::string tuned = blockFor(9);
    // 3 is the default blur, so this block equals the one written with no option at all; the
    // comparisons below rely on that.
    const std::string defaults = blockFor(3);
    const std::string path = file("tuned.bin");
    writeFileText(path, tuned);
    // The file holds a valid block, so the refusal can come only from the absence of values.
    const ToolResult refused = runTool({"settings", "write", path});
    EXPECT_EQ(refused.exitCode, 5) << refused.err;
    EXPECT_NE(refused.err.find("no value is given to write"), std::string::npos) << refused.err;
    EXPECT_EQ(readFileText(path), tuned);
    EXPECT_EQ(runTool({"settings", "write", path, "--force"}).exitCode, 0);
    EXPECT_EQ(readFileText(path), defaults);
    // A new file takes the defaults without a word.
    EXPECT_EQ(runTool({"settings", "write", file("new.bin")}).exitCode, 0);
    EXPECT_EQ(readFileText(file("new.bin")), defaults);
}

TEST_F(SettingsWriters, DashFifoAndDeviceAreWrittenInPlace) {
    const std::string wanted = blockFor(5, true);
    // Runs inside the temporary folder, where a file literally named "-" would appear if the dash
    // were taken as a path.
    const ToolResult dash =
        runShell("'" + toolPath() + "' settings write - --blur 5 --text", folder_.path());
    EXPECT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_EQ(dash.out, wanted);
    EXPECT_FALSE(fileExists(file("-")));

    ASSERT_EQ(mkfifo(file("pipe").c_str(), 0644), 0);
    // Opening a FIFO blocks until both ends are open, so the reader starts in the background
    // first. `wait` holds the shell until cat has finished, otherwise "got" could be read half
    // written.
    const ToolResult fifo =
        runShell("cat pipe > got & '" + toolPath() + "' settings write pipe --blur 5 --text; wait",
                 folder_.path());
    EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
    EXPECT_TRUE(S_ISFIFO(modeOf(file("pipe"))));
    EXPECT_EQ(readFileText(file("got")), wanted);

    // Creating a device node usually needs privileges, so this part runs only where mknod
    // succeeds. On Linux, 1 and 3 are the numbers of the null device.
    if (mknod(file("nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        EXPECT_EQ(runTool({"settings", "write", file("nulldev"), "--blur", "5"}).exitCode, 0);
        // A replacement by rename would have turned the node into a regular file.
        EXPECT_TRUE(S_ISCHR(modeOf(file("nulldev"))));
    }

    const std::string socketPath = file("socket.bin");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison is strict because the path's terminating null must fit into sun_path too.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // bind creates the socket's entry in the folder, and closing the descriptor does not remove
    // it.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const ToolResult socketRun = runTool({"settings", "write", socketPath, "--blur", "5"});
    close(fd);
    EXPECT_EQ(socketRun.exitCode, 5) << socketRun.err;
    EXPECT_NE(socketRun.err.find("is a socket"), std::string::npos) << socketRun.err;
}

} // namespace
} // namespace cli_testing
