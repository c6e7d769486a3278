// Inputs made to hurt: frames whose headers claim more than their bytes hold,
// settings files that never end, FIFOs nobody opens, and the leftovers of a
// killed run. Each ends with the README's exit code and a message, promptly.
#include "cli/output/left_temporaries.h"
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace cli_testing {
namespace {

using namespace std::chrono_literals;

// A PNG signature, an IHDR (8-bit RGBA) with its CRC, a tiny IDAT and IEND.
std::string pngClaiming(uint32_t width, uint32_t height) {
    // The CRC-32 that PNG asks for, one bit at a time: it starts from all ones and is inverted at
    // the end. A wrong CRC could have the file refused for that instead of for its size.
    const auto crcOf = [](const std::string &bytes) {
        uint32_t crc = 0xFFFFFFFFu;
        for (const char c : bytes) {
            crc ^= static_cast<uint8_t>(c);
            // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is mixed in just for a set bit.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return crc ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first: 16384 becomes 00 00 40 00.
    const auto word = [](uint32_t value) {
        std::string text;
        for (int shift = 24; shift >= 0; shift -= 8)
            text.push_back(static_cast<char>((value >> shift) & 0xFF));
        return text;
    };
    // The length counts the data alone, 13 for IHDR, while the CRC covers the type and the data.
    const auto chunk = [&](const std::string &type, const std::string &data) {
        return word(static_cast<uint32_t>(data.size())) + type + data + word(crcOf(type + data));
    };
    // The length is given because the bytes include zeros, at which a plain C string would end.
    const std::string idat("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    return "\x89PNG\r\n\x1a\n" +
           chunk("IHDR", word(width) + word(height) + std::string("\x08\x06\x00\x00\x00", 5)) +
           chunk("IDAT", idat) + chunk("IEND", "");
}

// An OpenEXR header and offset table for a Z channel, and no pixels.
void writeExrWithoutPixels(const std::string &path, int width, int height,
                           Imf::Compression compression) {
    Imf::Header header(width, height);
    header.compression() = compression;
    header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
    // The constructor writes the header. Destroying the object without a writePixels call leaves
    // the file with no scan lines.
    Imf::OutputFile unwritten(path.c_str(), header);
}

// One pixel of data in a display window of `side` x `side`: a small file whose
// frame takes side * side pixels in memory.
void writeExrOnePixelOf(const std::string &path, int side) {
    // Window corners are inclusive, hence side - 1: a side of 16384 runs from 0 to 16383. The data
    // window from 0 to 0 is one pixel.
    Imf::Header header(Imath::Box2i({0, 0}, {side - 1, side - 1}), Imath::Box2i({0, 0}, {0, 0}));
    for (const char *name : {"R", "G", "B", "Z"})
        header.channels().insert(name, Imf::Channel(Imf::FLOAT));
    Imf::OutputFile file(path.c_str(), header);
    // In the order of names below: grey 0.5 for R, G and B, and a depth of 3. The slices point
    // into this array, so it must live until writePixels.
    float value[4] = {0.5f, 0.5f, 0.5f, 3.0f};
    Imf::FrameBuffer buffer;
    const char *names[] = {"R", "G", "B", "Z"};
    for (int c = 0; c < 4; ++c)
        buffer.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char *>(&value[c]),
                                           sizeof(float), sizeof(float)));
    file.setFrameBuffer(buffer);
    // The data window is one line high, so one scan line completes the file.
    file.writePixels(1);
}

// Makes one shell word of a path with spaces or other special characters. The text must hold no
// single quote, which would end the quoting early.
std::string quoted(const std::string &text) {
    return "'" + text + "'";
}

// Holds one good pair of inputs, 12 x 10 pixels. A test replaces one of them, or adds an option,
// so that a failure can be traced to that one change.
class HostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        const SyntheticFrame frame = makeFrame(12, 10, [](int x, int) { return 1.0f + x; });
        writeColorPng(file("color.png"), frame);
        writeDepthExr(file("depth.exr"), frame);
    }
    std::string file(const std::string &name) const { return folder_.file(name); }
    TempFolder folder_;
};

struct ReaderFailure {
    const char *what;
    std::string setup;  // shell words run in the folder first ({tool} is the tool)
    std::string render; // the arguments after `lensmist render`
    int exitCode;
    // Looked for anywhere in the error text. The empty one of the successful run matches whatever
    // is printed.
    const char *message;
};

TEST_F(HostileInput, EveryReadersFailureHasTheReadmesExitCode) {
    writeFileText(file("claims-16k.png"), pngClaiming(16384, 16384));
    writeExrWithoutPixels(file("claims-16k-zip.exr"), 16384, 16384, Imf::ZIP_COMPRESSION);
    writeExrWithoutPixels(file("claims-16k-piz.exr"), 16384, 16384, Imf::PIZ_COMPRESSION);
    // 16384 x 16384 is 268435456 pixels, so a single float channel takes 1 GiB. That is more than
    // the 700000 KiB the memory case allows, and far over the limit of 1000 pixels in another
    // case.
    writeExrOnePixelOf(file("one-pixel-of-16k.exr"), 16384);
    // 71680 bytes, just past the 65536 that the message names as the limit.
    writeFileText(file("big-settings.txt"), std::string(70 * 1024, '\n'));
    writeFileText(file("short-settings.txt"), " 1.0\n 2.0\n");
    // A setup runs in the same shell command as the tool, so it must be empty or end in a
    // semicolon. The FIFO's writer goes to the background because opening a FIFO for writing waits
    // for a reader. It writes once, so a tool that opened the file a second time would wait for a
    // writer that is gone.
    std::vector<ReaderFailure> cases = {
        {"PNG whose bytes cannot hold its size", "", "claims-16k.png depth.exr", 3,
         "claims-16k.png: corrupt or truncated file: a 16384 x 16384 image needs at least"},
        {"PNG over the pixel limit", "", "color.png depth.exr --max-pixels 100", 3,
         "color.png: the image is too large (12 x 10; the limit is 100 pixels, raised with "
         "--max-pixels)"},
        {"OpenEXR (ZIP) whose bytes cannot hold its size", "", "color.png claims-16k-zip.exr", 3,
         "claims-16k-zip.exr: corrupt or truncated file: a 16384 x 16384 image needs at least"},
        {"OpenEXR (PIZ) with no pixels", "", "color.png claims-16k-piz.exr", 3,
         "claims-16k-piz.exr: corrupt or"},
        {"OpenEXR over the pixel limit", "", "one-pixel-of-16k.exr --max-pixels 1000", 3,
         "the limit is 1000 pixels"},
        {"settings file missing", "", "color.png depth.exr --settings nothing.txt", 3,
         "nothing.txt does not exist"},
        {"settings file larger than any block", "",
         "color.png depth.exr --settings big-settings.txt", 3,
         "big-settings.txt is not a settings file: it holds more than 64 KiB"},
        {"settings from a device that never ends", "", "color.png depth.exr --settings /dev/zero",
         3, "/dev/zero is not a settings file: it holds more than 64 KiB"},
        {"settings file of two lines", "", "color.png depth.exr --settings short-settings.txt", 3,
         "short-settings.txt is not a valid text settings file"},
        {"settings from a FIFO, written once",
         "mkfifo once.txt && "
         "(printf ' 1\\n 2\\n 3\\nA\\nB\\n' > once.txt &);",
         "color.png depth.exr --settings once.txt", 0, ""},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves its shadow memory beyond any such address-space limit.
    cases.push_back({"out of memory reading OpenEXR", "ulimit -v 700000;",
                     "one-pixel-of-16k.exr -j 1", 1, "out of memory"});
#endif
    for (const ReaderFailure &c : cases) {
        SCOPED_TRACE(c.what);
        // exec puts the tool in the shell's place: a ulimit from the setup still holds for it, and
        // the exit code or signal seen is the tool's own.
        const ToolResult run = runShell(c.setup + " exec " + quoted(toolPath()) + " render " +
                                            c.render + " -q -o out.png --engine direct",
                                        folder_.path());
        // A refusal has to be an orderly exit; a crash would show up here as a signal.
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // An output exists exactly when the run succeeded. It is removed afterwards, so that one
        // case cannot vouch for the next.
        EXPECT_EQ(fileExists(file("out.png")), c.exitCode == 0);
        ::unlink(file("out.png").c_str());
    }
}

// True once a thread of `pid` sleeps in the kernel on a FIFO or a pipe.
bool waitUntilBlockedOnPipe(pid_t pid, std::chrono::milliseconds timeout) {
    // The steady clock keeps the timeout right even if the system's time is changed meanwhile.
    const auto end = std::chrono::steady_clock::now() + timeout;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    while (std::chrono::steady_clock::now() < end) {
        // Looks at the threads one by one, since the one that blocks need not be the main thread.
        // If the process is gone the folder does not open, and the loop runs on to its timeout.
        if (DIR *folder = ::opendir(tasks.c_str())) {
            while (const dirent *entry = ::readdir(folder)) {
                // wchan names the kernel function a thread sleeps in. If it cannot be read, the
                // word stays empty and matches nothing below.
                std::ifstream wchan(tasks + "/" + entry->d_name + "/wchan");
                std::string where;
                wchan >> where;
                // wait_for_partner is where Linux holds an open of a FIFO whose other end is
                // closed. The looser matches take in reads and writes on a pipe, whose function
                // names differ between kernels.
                if (where == "wait_for_partner" || where.find("fifo") != std::string::npos ||
                    where.find("pipe") != std::string::npos) {
                    ::closedir(folder);
                    return true;
                }
            }
            ::closedir(folder);
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct BlockedRun {
    const char *what;
    std::vector<std::string> render; // {fifo} is the FIFO
    int signalNumber;
    const char *message;
};

TEST_F(HostileInput, TheFirstSignalEndsTheToolWhileItWaitsOnAFifo) {
    // Nothing in this test opens the other end, so the tool's open cannot complete and just the
    // signal can end the wait.
    const std::string fifo = file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The rows block the tool at four places: color, output, settings and scene. The scene row
    // expects another ending, since the number of frames is not known at that point.
    const std::vector<BlockedRun> cases = {
        {"color input without a writer",
         {"{fifo}", file("depth.exr"), "-o", file("out.png")},
         SIGINT,
         "lensmist: error: interrupted (Ctrl-C) while waiting on a FIFO, a pipe or a device: 0 of "
         "1 frames were written"},
        {"output without a reader",
         {file("color.png"), file("depth.exr"), "-o", "{fifo}"},
         SIGTERM,
         "lensmist: error: terminated while waiting on a FIFO, a pipe or a device: 0 of 1 frames"},
        {"settings without a writer",
         {file("color.png"), file("depth.exr"), "--settings", "{fifo}", "-o", file("out.png")},
         SIGINT,
         "interrupted (Ctrl-C) while waiting on a FIFO, a pipe or a device: 0 of 1 frames"},
        {"scene without a writer, before the frames are known",
         {file("color.png"), file("depth.exr"), "--scene", "{fifo}", "-o", file("out.png")},
         SIGINT,
         "interrupted (Ctrl-C) while waiting on a FIFO, a pipe or a device: no frame was "
         "written"},
    };
    for (const BlockedRun &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = {"render"};
        for (const std::string &word : c.render)
            arguments.push_back(word == "{fifo}" ? fifo : word);
        arguments.push_back("-q");
        TerminalRun run(arguments);
        // The signal must meet the tool while it is blocked. Sent during start-up it would test
        // another path, and the message about waiting might not appear.
        EXPECT_TRUE(waitUntilBlockedOnPipe(run.pid(), 30s));
        run.sendSignal(c.signalNumber);
        const auto signalled = std::chrono::steady_clock::now();
        const ToolResult result = run.finish(30s);
        // Measured from the signal, so that the time taken to start up and to block does not
        // count.
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, 20s);
        EXPECT_EQ(result.termSignal, 0);
        // The tool catches the signal and exits by itself, with the shell's number for it: 130 for
        // SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(result.exitCode, 128 + c.signalNumber) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        EXPECT_FALSE(fileExists(file("out.png")));
    }
}

// Gives the number of a process that has ended. The child leaves with _exit so that it neither
// flushes the test's buffers nor runs its exit handlers, and waitpid clears it away: a zombie
// would still count as existing.
pid_t deadProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // Holds until the system gives the number to a new process.
    return child;
}

TEST_F(HostileInput, TemporaryFilesOfAKilledRunAreRemovedByTheNextAndNothingElse) {
    using cli::output::thisHost;
    const std::string dead = std::to_string(deadProcess());
    // The test's own process, which is sure to be running while the tool looks.
    const std::string alive = std::to_string(::getpid());
    // The full pattern: a dot, the output's name, the tool's mark, the host, the writer's process
    // number and a count.
    const std::string left = ".out.png.tmp-lensmist-" + thisHost() + "-" + dead + "-3";
    // Each name breaks the pattern at one point, so a check that is dropped from the cleanup shows
    // up as one particular missing file.
    const std::vector<std::string> kept = {
        ".out.png.tmp-lensmist-" + thisHost() + "-" + alive + "-0", // its writer runs
        ".out.png.tmp-lensmist-elsewhere-" + dead + "-0",           // another machine's
        ".out.png.tmp-" + dead + "-0",                              // not named by the tool
        "out.png.tmp-lensmist-" + thisHost() + "-" + dead + "-0",   // not hidden
        ".notes.tmp-lensmist-" + thisHost() + "-" + dead + "-x",    // no count
    };
    writeFileText(file(left), "partial");
    for (const std::string &name : kept)
        writeFileText(file(name), "someone's");
    // Matches the pattern in full, dead writer included, but is a folder and must stay.
    const std::string folderNamedLikeOne = ".b.tmp-lensmist-" + thisHost() + "-" + dead + "-1";
    ASSERT_EQ(::mkdir(file(folderNamedLikeOne).c_str(), 0700), 0);

    // No separate cleanup command: an ordinary render into the same folder has to remove the
    // leftover.
    const ToolResult run = runTool({"render", file("color.png"), file("depth.exr"), "-o",
                                    file("out.png"), "-q", "--engine", "direct"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fileExists(file(left)));
    for (const std::string &name : kept)
        EXPECT_TRUE(fileExists(file(name))) << name;
    EXPECT_TRUE(fileExists(file(folderNamedLikeOne)));
    ::rmdir(file(folderNamedLikeOne).c_str());
}

// The writer's process number is read from a full match alone. The second name has a dash in the
// output's own part, so splitting at the first dash would go wrong.
TEST_F(HostileInput, TheTemporaryFilesNameIsKnownForTheToolsOwn) {
    using cli::output::temporaryWriter;
    using cli::output::thisHost;
    const std::string host = thisHost();
    EXPECT_EQ(temporaryWriter(".a.png.tmp-lensmist-" + host + "-1234-7"), 1234);
    EXPECT_EQ(temporaryWriter(".a-b.png.tmp-lensmist-" + host + "-99-0"), 99);
    // Refused in turn: not hidden, process 0, a number with a letter, no count, another host, no
    // tool mark, and no output name before the mark.
    for (const std::string &name :
         {"a.png.tmp-lensmist-" + host + "-1234-7", ".a.png.tmp-lensmist-" + host + "-0-7",
          ".a.png.tmp-lensmist-" + host + "-12a-7", ".a.png.tmp-lensmist-" + host + "-1234",
          ".a.png.tmp-lensmist-other" + host + "-1234-7", std::string(".a.png.tmp-1234-7"),
          ".tmp-lensmist-" + host + "-1234-7"})
        EXPECT_FALSE(temporaryWriter(name)) << name;
}

} // namespace
} // namespace cli_testing
