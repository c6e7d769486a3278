// What -o names is never destroyed: FIFOs and devices are written in place,
// links followed, permissions kept, read-only files and other kinds refused;
// every output problem stops the render before its first frame; the format
// follows the extension.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include "cli/image/image_io.h"

#include <ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace cli_testing {
namespace {

// Eight bytes with no zero among them, so building the string from a C literal keeps them all.
const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// Uses lstat so that a link reports itself and not its target, which the link test depends on. The
// result holds the file type and the permission bits; callers pick one with S_IS... or with &
// 07777. If the call fails, the test is marked as failed and 0 comes back, which is no file type.
mode_t modeOf(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
}

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        // Depths 1 to 12 from left to right, so the --near-depth of 4 in render() falls inside the
        // frame, at column 3.
        frame_ = makeFrame(12, 10, [](int x, int) { return 1.0f + static_cast<float>(x); });
        writeColorPng(folder_.file("color.png"), frame_);
        writeDepthExr(folder_.file("depth.exr"), frame_);
    }
    // Returns the words for runTool or TerminalRun and starts nothing itself. The output is passed
    // on as given, not placed in the folder, so that tests can try "-", an empty name or a
    // relative path. Extra words go last.
    std::vector<std::string> render(const std::string &output,
                                    std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"render",
                                           folder_.file("color.png"),
                                           folder_.file("depth.exr"),
                                           "-o",
                                           output,
                                           "--near-depth",
                                           "4",
                                           "--blur",
                                           "2"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    }
    // The PNG the tool writes for this frame to a plain new file.
    std::string referencePng() {
        // The file is removed again so that tests which compare the folder's listing find only
        // their own files. Others compare these bytes with a second render, so the tool must write
        // identical bytes for identical input. The check is an EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        const std::string path = folder_.file("reference.png");
        const ToolResult run = runTool(render(path));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = readFileText(path);
        std::remove(path.c_str());
        return bytes;
    }
    std::string file(const std::string &name) const { return folder_.file(name); }

    TempFolder folder_;
    // Kept after SetUp because the sequence test writes the same picture again under numbered
    // names.
    SyntheticFrame frame_;
};

TEST_F(Outputs, AFifoIsWrittenInPlace) {
    const std::string expected = referencePng();
    const std::string fifo = file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opened without waiting for a writer, so that a tool that never writes to
    // the FIFO (or replaces it) ends the read instead of blocking it for good.
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Set by the test's thread and read by the reader thread, hence atomic.
    std::atomic<bool> toolEnded{false};
    std::string received;
    // The reader must run beside the tool: a pipe holds a limited number of bytes, so a tool with
    // more to write would wait for a reader while runTool waits for the tool.
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, 100);
            // A timeout alone just means that nothing has come yet. Only together with the tool's
            // end does it mean that nothing more will come: bytes still in the pipe would have
            // made poll return 1, so they are read first.
            if (ready == 0 && toolEnded)
                break;
            // Covers a timeout while the tool still runs and a failed poll; both simply try again.
            if (ready <= 0)
                continue;
            const ssize_t got = read(fd, buffer, sizeof buffer);
            // A read of 0 bytes also occurs before any writer has opened the FIFO. POLLHUP tells
            // the cases apart, since Linux reports it only after a writer has come and gone.
            if (got > 0)
                received.append(buffer, static_cast<size_t>(got));
            else if (got == 0 && (wait.revents & POLLHUP) != 0)
                break;
        }
    });
    const ToolResult run = runTool(render(fifo));
    // The order matters: the flag lets the reader leave its loop, the join makes its bytes safe to
    // read here without a lock, and only then may the descriptor it was using be closed.
    toolEnded = true;
    reader.join();
    close(fd);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo))) << "the FIFO must stay a FIFO";
    EXPECT_EQ(received, expected);
}

TEST_F(Outputs, ACharacterDeviceIsWrittenInPlace) {
    // Device 1, 3 is the null device on Linux. Making a node usually takes root rights, so the
    // test is skipped where that fails.
    const std::string device = file("nulldev");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    const ToolResult run = runTool(render(device));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISCHR(modeOf(device))) << "the device must stay a device";
    // The exact listing shows that no temporary file was left beside the device.
    EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"color.png", "depth.exr", "nulldev"}));
}

TEST_F(Outputs, DashWritesThePngToStandardOutput) {
    const std::string expected = referencePng();
    // The focus map goes to a file in the same run, so there is something to report; the report
    // must move to standard error because the image has standard output to itself.
    const ToolResult run = runTool(render("-", {"--focus-map", file("map.png")}));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected) << "nothing but the image on standard output";
    EXPECT_NE(run.err.find("wrote " + file("map.png")), std::string::npos) << run.err;
    // A dash must not be taken for a file name in the working folder.
    EXPECT_FALSE(fileExists("-"));

    // A reader that stops early: a write error (exit 5), not a death by SIGPIPE.
    const SyntheticFrame large = makeFrame(400, 300, [](int, int) { return 1.0f; });
    writeColorPng(file("large.png"), large);
    writeDepthExr(file("large.exr"), large);
    std::string command = "'" + toolPath() + "' render '" + file("large.png") + "' '" +
                          file("large.exr") + "' -o - --blur 0";
    // head ends after 8 bytes, so later writes of the tool meet a closed pipe. PIPESTATUS[0] is
    // the tool's own exit code, where the pipeline's would be that of head. It exists in bash but
    // not in every sh, which is why the command goes into a script that is run with bash.
    command += " 2>" + file("err.txt") + " | head -c 8 >/dev/null; exit ${PIPESTATUS[0]}";
    writeFileText(file("reader.sh"), command + "\n");
    const int status = std::system(("bash " + file("reader.sh")).c_str());
    // std::system returns a wait status, from which the exit code has to be extracted. Had SIGPIPE
    // killed the tool, bash would report 128 + 13 = 141 here instead of 5.
    EXPECT_EQ(WEXITSTATUS(status), 5);
    EXPECT_NE(
        readFileText(file("err.txt")).find("standard output: cannot write: the reader closed it"),
        std::string::npos);
    std::remove(file("err.txt").c_str());
    for (const char *name : {"reader.sh", "large.png", "large.exr"})
        std::remove(file(name).c_str());

    // A terminal as standard output is refused with 5, the code for an output that cannot be
    // written. The two cases after it get 2, as mistakes in the command line: a sequence cannot
    // share one stream, and the focus map cannot go to "-".
    TerminalRun terminal(render("-"));
    const ToolResult onTerminal = terminal.finish(std::chrono::seconds(60));
    EXPECT_EQ(onTerminal.exitCode, 5) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("standard output is a terminal"), std::string::npos)
        << onTerminal.out;

    const ToolResult sequence = runTool(render("-", {"--frames", "1-2"}));
    EXPECT_EQ(sequence.exitCode, 2) << sequence.err;
    const ToolResult mapToOutput = runTool(render(file("r.png"), {"--focus-map", "-"}));
    EXPECT_EQ(mapToOutput.exitCode, 2) << mapToOutput.err;
}

TEST_F(Outputs, ALinkIsFollowedAndItsTargetReplaced) {
    const std::string expected = referencePng();
    ASSERT_EQ(mkdir(file("real").c_str(), 0755), 0);
    writeFileText(file("real/target.png"), "old");
    // The link's text is relative and is resolved from the folder that holds the link, not from
    // the working folder of the tool.
    ASSERT_EQ(symlink("real/target.png", file("link.png").c_str()), 0);
    const ToolResult run = runTool(render(file("link.png")));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(S_ISLNK(modeOf(file("link.png")))) << "the link must stay a link";
    // Read through the target's own path, so the new bytes must really have arrived there.
    EXPECT_EQ(readFileText(file("real/target.png")), expected);

    // A dangling link names the file to make.
    ASSERT_EQ(symlink("real/new.png", file("dangling.png").c_str()), 0);
    // Here the link exists but its target does not; the render has to create real/new.png and
    // leave the link as it is.
    EXPECT_EQ(runTool(render(file("dangling.png"))).exitCode, 0);
    EXPECT_TRUE(S_ISLNK(modeOf(file("dangling.png"))));
    EXPECT_EQ(readFileText(file("real/new.png")), expected);
}

// Set-user-id, set-group-id and sticky bits too: the replacement must not
// quietly become a plain file.
TEST_F(Outputs, AReplacedFileKeepsItsPermissionsAndReadOnlyNeedsForce) {
    const std::string expected = referencePng();
    // Without --force, only the mode lacking the owner's write bit (0444) is refused. With it,
    // read-only files are replaced and must come out read-only again; 04555 combines that with a
    // set-user-id bit.
    struct Case {
        mode_t mode;
        bool force;
        int exitCode;
    } const cases[] = {{0640, false, 0},  {0600, false, 0},  {0755, false, 0},  {04755, false, 0},
                       {02750, false, 0}, {01644, false, 0}, {07755, false, 0}, {0444, false, 5},
                       {0444, true, 0},   {0400, true, 0},   {04555, true, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << (c.force ? " --force" : ""));
        const std::string path = file("kept.png");
        // The previous round may have left a read-only file, which could not simply be written
        // over. Removing it needs write permission on the folder only.
        std::remove(path.c_str());
        writeFileText(path, "old");
        // Set after the text is written, since a mode such as 0444 would prevent the writing and a
        // write may clear the set-id bits. Unlike the mode given when a file is made, chmod is not
        // reduced by the umask.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const ToolResult run = runTool(render(path, c.force ? std::vector<std::string>{"--force"}
                                                            : std::vector<std::string>{}));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Checked for refused and replaced files alike. The mask 07777 keeps the nine permission
        // bits and the three special ones and drops the file type.
        EXPECT_EQ(modeOf(path) & 07777, c.mode);
        EXPECT_EQ(readFileText(path), c.exitCode == 0 ? expected : "old");
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("is read-only; give --force"), std::string::npos) << run.err;
        }
    }
}

// Sets the process's umask, which the tools it starts inherit, while it lives.
class ScopedUmask {
public:
    // umask() sets the new mask and returns the old one, so this one call does both the change and
    // the saving.
    explicit ScopedUmask(mode_t mask) : before_(umask(mask)) {}
    // Restoring in the destructor also covers an ASSERT that leaves the test early; otherwise the
    // mask would stay for later tests in this process.
    ~ScopedUmask() { umask(before_); }

private:
    mode_t before_;
};

// A new file is made as any program makes one: 0666 less the umask.
TEST_F(Outputs, ANewOutputOrSettingsFileGetsTheModeTheUmaskGives) {
    for (const mode_t mask : {mode_t(022), mode_t(002), mode_t(027)}) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
        // A fresh folder for each mask, since an existing file would keep its old mode. It is made
        // before the mask changes and, being declared first, is removed after the mask is
        // restored.
        TempFolder out;
        const ScopedUmask scoped(mask);
        const ToolResult run =
            runTool(render(out.file("new.png"), {"--focus-map", out.file("map.exr"),
                                                 "--contact-sheet", out.file("sheet.png")}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ToolResult settings = runTool({"settings", "write", out.file("new.lws")});
        ASSERT_EQ(settings.exitCode, 0) << settings.err;
        // For example, umask 027 gives 0666 & ~027 = 0640, and umask 002 gives 0664. The main
        // image, both side images and the settings file must all follow the rule.
        for (const char *name : {"new.png", "map.exr", "sheet.png", "new.lws"})
            EXPECT_EQ(modeOf(out.file(name)) & 07777, 0666 & ~mask) << name;
    }
}

// Changes the working folder while it lives.
class ScopedFolder {
public:
    // The working folder belongs to the whole process and is inherited by the tools it starts. The
    // old one is saved before the body changes it.
    explicit ScopedFolder(const std::string &folder) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedFolder() { std::filesystem::current_path(before_); }

private:
    std::filesystem::path before_;
};

// However the output names an input (another spelling, a link, a second hard
// link), render and the preview refuse it before anything is written.
TEST_F(Outputs, AnOutputThatIsAnInputUnderAnotherNameIsRefused) {
    // A hard link is a second name for the same file, so no tidying of the path can reveal it; the
    // tool has to compare the files themselves.
    ASSERT_EQ(link(file("color.png").c_str(), file("hard.png").c_str()), 0);
    ASSERT_EQ(link(file("depth.exr").c_str(), file("hard.exr").c_str()), 0);
    ASSERT_EQ(symlink("color.png", file("soft.png").c_str()), 0);
    const std::string color = readFileText(file("color.png"));
    const std::string depth = readFileText(file("depth.exr"));
    // The folder's own name, needed to spell a path that leaves the folder and comes back in:
    // "../<name>/color.png".
    const std::string name = std::filesystem::path(folder_.path()).filename().string();
    struct Case {
        const char *command;
        const char *option;
        std::string path;
    } const cases[] = {
        {"render", "-o", "./color.png"},
        {"render", "-o", file("./color.png")},
        {"render", "-o", file("../" + name + "/color.png")},
        {"render", "-o", folder_.path() + "//color.png"},
        {"render", "-o", file("hard.png")},
        {"render", "-o", file("soft.png")},
        {"render", "--focus-map", file("./depth.exr")},
        {"render", "--contact-sheet", file("hard.png")},
        {"preview", "-o", "./color.png"},
        {"preview", "-o", file("./color.png")},
        {"preview", "-o", file("../" + name + "/color.png")},
        {"preview", "-o", file("hard.png")},
        {"preview", "-o", file("soft.png")},
        {"preview", "--save-settings", file("./depth.exr")},
        {"preview", "--save-settings", file("hard.exr")},
    };
    // Lets the plain "./color.png" cases name the input: the tool inherits this working folder.
    const ScopedFolder inFolder(folder_.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.option + " " + c.path);
        std::vector<std::string> words{c.command, file("color.png"), file("depth.exr")};
        // Only render gets a focus depth here; the preview is started without one.
        if (std::string(c.command) == "render")
            words.insert(words.end(), {"--near-depth", "4"});
        // When the case is about another option, the result gets a harmless name of its own. It
        // must not appear either, which shows that the refusal comes before any writing.
        if (std::string(c.option) != "-o")
            words.insert(words.end(), {"-o", file("result.png")});
        words.insert(words.end(), {c.option, c.path});
        // On a terminal, so that a preview that took the output, and would
        // serve until stopped, is ended once it shows its address.
        TerminalRun run(words);
        // Returns on whichever comes first, the refusal or the address of a running preview, so a
        // wrong acceptance does not use up the whole time limit. The checks below decide the
        // outcome, so the return value is not needed.
        run.waitFor("would replace the input|http://", std::chrono::seconds(20));
        const ToolResult ended = run.finish(std::chrono::seconds(2));
        EXPECT_EQ(ended.exitCode, 2) << ended.out;
        EXPECT_NE(ended.out.find("would replace the input"), std::string::npos) << ended.out;
        EXPECT_EQ(ended.out.find("http://"), std::string::npos) << ended.out;
        // Compared by content, because an input that had been replaced would still exist under its
        // name.
        EXPECT_EQ(readFileText(file("color.png")), color);
        EXPECT_EQ(readFileText(file("depth.exr")), depth);
        EXPECT_FALSE(fileExists(file("result.png")));
    }
}

TEST_F(Outputs, ASocketIsRefused) {
    const std::string path = file("socket.png");
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is an array of fixed size, so a long temporary path has to be caught before the
    // copy. Strictly less leaves room for the closing zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Binding is what creates the socket file at this path.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const ToolResult run = runTool(render(path));
    // Closing the descriptor does not remove the file, so the last check can still find the socket
    // in its place.
    close(fd);
    EXPECT_EQ(run.exitCode, 5) << run.err;
    EXPECT_NE(run.err.find("is a socket"), std::string::npos) << run.err;
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
}

// Each problem is found before the first frame: the good outputs named before
// it, and the earlier frames of a sequence, are not written either.
TEST_F(Outputs, EveryOutputProblemStopsTheRenderBeforeItsFirstFrame) {
    ASSERT_EQ(mkdir(file("folder").c_str(), 0755), 0);
    // Mode 0555 allows listing and entering the folder but not making files in it; it is used
    // after the loop.
    ASSERT_EQ(mkdir(file("shut").c_str(), 0555), 0);
    writeFileText(file("plain.png"), "a file");
    // Each path is tried as the focus map beside a good result.png. Exit code 5 stands for a place
    // that cannot be written, 2 for an output name that is no name at all.
    struct Case {
        const char *what;
        std::string focusMap;
        int exitCode;
        std::string message;
    } const cases[] = {
        {"an existing folder", file("folder"), 5, "is a folder"},
        {"a trailing slash", file("folder") + "/", 5, "ends in '/'"},
        {"a new name with a trailing slash", file("nothing") + "/", 5, "ends in '/'"},
        {"a folder that takes no file", "/proc/lensmist-map.png", 5,
         "the folder \"/proc\" is not writable"},
        {"a file as the folder", file("plain.png") + "/map.png", 5,
         file("plain.png") + " is a file, not a folder"},
        {"a missing folder", file("no/map.png"), 5, "does not exist"},
        {"an empty name", "", 2, "the output name is empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case and compared after the run, so a result.png written before the
        // bad focus map was noticed would show up.
        const std::vector<std::string> before = folder_.entries();
        // As the focus map of a still: the result itself is not written.
        const ToolResult still =
            c.focusMap.empty() ? runTool(render(""))
                               : runTool(render(file("result.png"), {"--focus-map", c.focusMap}));
        // The empty name is the exception in the table: it is given to -o itself, with no focus
        // map.
        EXPECT_EQ(still.exitCode, c.exitCode) << still.err;
        EXPECT_NE(still.err.find(c.message), std::string::npos) << still.err;
        EXPECT_EQ(folder_.entries(), before);
    }
    if (access(file("shut").c_str(), W_OK) != 0) { // root may write anywhere
        const ToolResult shut = runTool(render(file("shut/result.png")));
        EXPECT_EQ(shut.exitCode, 5) << shut.err;
        EXPECT_NE(shut.err.find("is not writable"), std::string::npos) << shut.err;
    }

    // In a sequence, the third frame's output names a folder: no frame is written.
    for (int frame = 1; frame <= 3; ++frame) {
        writeColorPng(file("c." + std::to_string(frame) + ".png"), frame_);
        writeDepthExr(file("d." + std::to_string(frame) + ".exr"), frame_);
    }
    // Frames 1 and 2 have good outputs and only the third is blocked, so a tool that checked each
    // output just before writing it would leave two files behind.
    ASSERT_EQ(mkdir(file("out.3.png").c_str(), 0755), 0);
    // Taken after the inputs and the blocking folder are made, so that any difference afterwards
    // comes from the tool.
    const std::vector<std::string> before = folder_.entries();
    const ToolResult sequence =
        runTool({"render", file("c.%d.png"), file("d.%d.exr"), "-o", file("out.%d.png"),
                 "--near-depth", "4", "--frames", "1-3"});
    EXPECT_EQ(sequence.exitCode, 5) << sequence.err;
    EXPECT_NE(sequence.err.find(file("out.3.png") + " is a folder"), std::string::npos)
        << sequence.err;
    EXPECT_EQ(folder_.entries(), before);
}

TEST_F(Outputs, TheNameOfTheOutputChoosesItsFormat) {
    // The refused names must stand before the accepted ones: a refusal is checked against a folder
    // holding just the two inputs, while the files of accepted names stay there. "out.png.tmp"
    // shows that the last extension counts, and "out.Exr" that its case does not.
    struct Case {
        std::vector<std::string> more;
        std::string output;
        int exitCode;
        std::string message;
    } const cases[] = {
        {{}, "out.bmp", 2, "\".bmp\" is no format; the tool writes .png"},
        {{}, "out", 2, "the name has no extension"},
        {{}, "out.png.tmp", 2, "\".tmp\" is no format"},
        {{"--contact-sheet", "sheet.gif"}, "out.png", 2, "\".gif\" is no format"},
        {{}, "out.####.png", 2, "holds a frame number, but no --frames is given"},
        {{"--focus-map", "map.%04d.png"}, "out.png", 2, "holds a frame number"},
        {{}, "OUT.PNG", 0, ""},
        {{}, "out.Exr", 0, ""},
        {{}, "out.TIF", 0, ""},
        {{"--contact-sheet", "sheet.jpeg"}, "out.webp", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        // The table holds bare file names. Words that begin with a dash are options and stay as
        // they are; the others are placed in the test's folder.
        std::vector<std::string> more;
        for (const std::string &argument : c.more)
            more.push_back(argument[0] == '-' ? argument : file(argument));
        const ToolResult run = runTool(render(file(c.output), more));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Accepted names have an empty message, which find() locates at position 0, so this check
        // has an effect only for refused ones.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.exitCode != 0) {
            // The list of formats is expected only where the extension is at fault; the messages
            // about frame numbers contain neither word and are left out.
            if (c.message.find("format") != std::string::npos ||
                c.message.find("extension") != std::string::npos) {
                EXPECT_NE(run.err.find(cli::image::formatsWritten()), std::string::npos)
                    << "names every format written";
            }
            EXPECT_EQ(folder_.entries(), (std::vector<std::string>{"color.png", "depth.exr"}));
        }
    }
    // Shows that the capital extension chose a real PNG, not merely that the run succeeded.
    EXPECT_EQ(readFileText(file("OUT.PNG")).substr(0, 8), PNG_SIGNATURE);

    // A frame pattern without --frames is also refused in an input, but with exit code 3 where the
    // same mistake in an output gives 2.
    const ToolResult input =
        runTool({"render", file("color.####.png"), file("depth.exr"), "-o", file("x.png")});
    EXPECT_EQ(input.exitCode, 3) << input.err;
    EXPECT_NE(input.err.find("add --frames"), std::string::npos) << input.err;
}

// The module's sRGB bytes decoded to linear light, color multiplied by alpha.
TEST_F(Outputs, OpenExrOutputHoldsTheResultInLinearLight) {
    // Both paths are made here because the variable "file" declared below hides the fixture's
    // file() for the rest of the test.
    const std::string png = file("out.png"), exr = file("out.exr");
    ASSERT_EQ(runTool(render(png)).exitCode, 0);
    ASSERT_EQ(runTool(render(exr)).exitCode, 0);
    int width = 0, height = 0;
    const std::vector<uint8_t> bytes = readRgbaPng(png, &width, &height);

    Imf::RgbaInputFile file(exr.c_str());
    // The corners of a data window are both inside it, hence the + 1 in the size checks: columns 0
    // to 11 make a width of 12.
    const Imath::Box2i window = file.dataWindow();
    ASSERT_EQ(window.max.x - window.min.x + 1, width);
    ASSERT_EQ(window.max.y - window.min.y + 1, height);
    EXPECT_EQ(file.channels(), Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The strides count pixels, not bytes. The address given is that of pixel (0, 0), so the
    // buffer fits a window that starts there.
    file.setFrameBuffer(pixels.data(), 1, static_cast<size_t>(width));
    file.readPixels(window.min.y, window.max.y);

    // Without a pixel that is neither clear nor opaque, multiplied and plain color would look the
    // same and the comparison would prove little; the last check makes sure there was one.
    bool sawPartialAlpha = false;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float alpha = bytes[i * 4 + 3] / 255.0f;
        sawPartialAlpha |= bytes[i * 4 + 3] != 0 && bytes[i * 4 + 3] != 255;
        const float channels[] = {pixels[i].r, pixels[i].g, pixels[i].b};
        for (int c = 0; c < 3; ++c) {
            const double encoded = bytes[i * 4 + c] / 255.0;
            // The standard sRGB decoding, with its straight part for dark values. Byte 10 is
            // 0.0392 and becomes 0.0392 / 12.92 = 0.0030; byte 128 is 0.502 and becomes about
            // 0.216. With an alpha byte of 128 the file should then hold about 0.108.
            const double linear =
                encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
            // OpenEXR's Rgba stores 16-bit half floats, whose rounding error grows with the value,
            // so the tolerance has a fixed part and one that grows with the color.
            ASSERT_NEAR(channels[c], linear * alpha, 1e-3 + 1e-3 * linear) << "pixel " << i;
        }
        // Alpha is a coverage and not a light value, so it is only scaled to 0..1 and never goes
        // through the sRGB curve.
        ASSERT_NEAR(float(pixels[i].a), alpha, 1e-3) << "pixel " << i;
    }
    EXPECT_TRUE(sawPartialAlpha) << "the frame should test premultiplication";
}

} // namespace
} // namespace cli_testing
