/*
 * Checks that writePngAtomic either puts a complete PNG in place or reports an error and leaves
 * the folder as it was. Images made by patterned and smooth are written and read back through
 * readColor, or encoded directly to compare bytes across thread counts. The failure tests provoke
 * an error, compare its exact text through imageErrorOf in most cases, and then list the folder to
 * show that no temporary file remains. Two scope guards change the file rights of the thread or
 * the limits of the process, so they must end before the test goes on to inspect or restore files.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/image/image_io.h"
#include "cli/output/atomic_file.h"
#include "cli/base/work_pool.h"
#include "cli/image/png_codec.h"
#include "image_test_files.h"

using cli::image::readColor;
using cli::image::RgbaImage;
using cli::output::writePngAtomic;

namespace image_test {
namespace {

// Noise that hardly compresses, yet is the same on every run because the seed is fixed. The
// unsigned state wraps modulo 2^32 by design, and the top byte is used since the low bits of such
// a generator repeat after short periods.
RgbaImage patterned(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    uint32_t state = 99;
    for (int i = 0; i < width * height * 4; ++i) {
        state = state * 1664525u + 1013904223u;
        image.pixels.push_back(uint8_t(state >> 24));
    }
    return image;
}

using Entries = std::vector<std::string>;

// The compressible counterpart of patterned: blocks 7 pixels wide and 5 high share one value,
// multiplied by 1 to 4 for the four channels. Large sums wrap modulo 256 in the cast.
RgbaImage smooth(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                image.pixels.push_back(uint8_t((x / 7 + y / 5) * (c + 1)));
    return image;
}

// Large images are deflated in runs of rows on several threads, joined into
// one stream; every size reads back byte for byte through libpng.
TEST(PngWrite, RoundTripsEveryByteAsAnEightBitRgbaPng) {
    // The sizes include a single pixel, a single column, a single row and two images of several
    // megabytes, one noisy and one smooth.
    const RgbaImage images[] = {patterned(37, 23),  patterned(1, 1),       patterned(1, 900),
                                patterned(3000, 1), patterned(1500, 1100), smooth(2100, 1700)};
    for (const RgbaImage &image : images) {
        TempFolder folder;
        writePngAtomic(folder.file("out.png"), image);
        EXPECT_EQ(folder.entries(), Entries{"out.png"}) << "no temporary file is left";
        const RgbaImage back = readColor(folder.file("out.png"));
        EXPECT_EQ(back.width, image.width);
        EXPECT_EQ(back.height, image.height);
        EXPECT_TRUE(back.pixels == image.pixels) << image.width << " x " << image.height;
        const std::vector<uint8_t> bytes = readBytes(folder.file("out.png"));
        // In a PNG the 8-byte signature, the 8-byte chunk header and 4 bytes each of width and
        // height come first, which puts the bit depth at 24 and the color type at 25.
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 6) << "color type RGBA";
    }
}

// A frame's file is the same on a machine of any number of cores.
TEST(PngWrite, BytesDoNotDependOnTheNumberOfThreads) {
    for (const RgbaImage &image : {patterned(1500, 1100), smooth(2100, 1700), patterned(640, 3)}) {
        // The output with no helpers, on the calling thread alone, is the reference for all the
        // other settings. The names passed to encodePng differ too, so they must not reach the
        // bytes.
        cli::setWorkHelpers(0);
        const std::vector<uint8_t> one = cli::image::detail::encodePng(image, "one");
        for (int helpers : {1, 2, 6, 63}) {
            cli::setWorkHelpers(helpers);
            EXPECT_TRUE(cli::image::detail::encodePng(image, "many") == one)
                << image.width << " x " << image.height << " on " << helpers + 1 << " threads";
        }
        // The setting outlives the encodePng calls, so the test ends on -1 and does not leave 63
        // helpers to later tests.
        cli::setWorkHelpers(-1);
        EXPECT_TRUE(cli::image::detail::encodePng(image, "cores") == one);
    }
}

TEST(PngWrite, ReplacesAnExistingFile) {
    TempFolder folder;
    writeBytes(folder.file("out.png"), {'o', 'l', 'd'});
    const RgbaImage image = patterned(3, 2);
    writePngAtomic(folder.file("out.png"), image);
    EXPECT_EQ(readColor(folder.file("out.png")).pixels, image.pixels);
    EXPECT_EQ(folder.entries(), Entries{"out.png"});
}

TEST(PngWrite, MissingOrUnusableFolderIsReportedAndNothingIsWritten) {
    TempFolder folder;
    const RgbaImage image = patterned(2, 2);
    EXPECT_EQ(imageErrorOf([&] { writePngAtomic(folder.file("no/such/out.png"), image); }),
              folder.file("no/such/out.png") + ": cannot write: the folder \"" +
                  folder.file("no/such") + "\" does not exist");
    writeBytes(folder.file("plain"), {'x'});
    EXPECT_EQ(imageErrorOf([&] { writePngAtomic(folder.file("plain/out.png"), image); }),
              folder.file("plain/out.png") + ": cannot write: \"" + folder.file("plain") +
                  "\" is not a folder");
    // Only the plain file made above is there, so the failed write did not create the folder "no"
    // either.
    EXPECT_EQ(folder.entries(), Entries{"plain"});
}

TEST(PngWrite, TargetThatIsAFolderIsRefusedAndTheTemporaryFileRemoved) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("out.png"));
    // With a file inside, the target is a folder that a simple remove could not clear out of the
    // way.
    writeBytes(folder.file("out.png/keep"), {'k'});
    EXPECT_EQ(imageErrorOf([&] { writePngAtomic(folder.file("out.png"), patterned(2, 2)); }),
              folder.file("out.png") + ": cannot write: it is a folder");
    EXPECT_EQ(folder.entries(), Entries{"out.png"});
}

// Permissions do not bind root: as root, this thread's file accesses run as
// an ordinary user (setfsuid also drops root's file capabilities) until the
// end of the scope.
class FileAccessAsOrdinaryUser {
public:
    // For any user but root the permission bits already apply, so the object then changes nothing.
    FileAccessAsOrdinaryUser() : root_(::geteuid() == 0) {
        if (!root_)
            return;
        ::setfsgid(NOBODY);
        ::setfsuid(NOBODY);
        // setfsuid reports no failure; it returns the previous id. A call with the invalid id -1
        // changes nothing and so reveals which id is in force.
        active_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == NOBODY;
    }
    ~FileAccessAsOrdinaryUser() {
        if (!root_)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    // False only for root without the right to change its file user.
    bool bound() const { return !root_ || active_; }

private:
    static constexpr uid_t NOBODY = 65534;
    bool root_;
    // Stays false for an ordinary user as well, which is why bound() looks at root_ first.
    bool active_ = false;
};

TEST(PngWrite, UnwritableFolderIsReported) {
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0555);
    std::string message;
    {
        // The block ends before the chmod below, because changing the mode of a folder owned by
        // root needs root's rights back.
        FileAccessAsOrdinaryUser user;
        if (!user.bound())
            GTEST_SKIP() << "root here cannot take an ordinary user's file rights";
        message = imageErrorOf([&] { writePngAtomic(folder.file("out.png"), patterned(2, 2)); });
    }
    ::chmod(folder.path().c_str(), 0755);
    EXPECT_EQ(message, folder.file("out.png") + ": cannot write: the folder \"" + folder.path() +
                           "\" is not writable (Permission denied)");
    EXPECT_EQ(folder.entries(), Entries{});
}

// Exceeding the file size limit makes write() fail part-way, as a full disk does.
class FileSizeLimit {
public:
    // Lowers only the soft limit, so the destructor can raise it again without privileges. The
    // limit holds for the whole process, every thread and file included, so the scope should cover
    // just the write under test.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ ends the process; when it is ignored, write() returns the error "File
        // too large" instead.
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit is restored first, so no write can run into it once the signal has its earlier
    // action back.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(PngWrite, FailureWhileWritingLeavesTheOldFileAndNoTemporaryFile) {
    TempFolder folder;
    const RgbaImage old = patterned(2, 2);
    writePngAtomic(folder.file("out.png"), old);
    const RgbaImage large = patterned(300, 200); // noise: about 240 KB encoded
    std::string message;
    {
        // The image has 300 * 200 * 4 = 240000 bytes of noise, far above the limit of 65536, so
        // the write is bound to fail before its end.
        FileSizeLimit limit(64 * 1024);
        message = imageErrorOf([&] { writePngAtomic(folder.file("out.png"), large); });
    }
    EXPECT_EQ(message, folder.file("out.png") + ": cannot write: File too large");
    EXPECT_EQ(folder.entries(), Entries{"out.png"});
    EXPECT_EQ(readColor(folder.file("out.png")).pixels, old.pixels);
    {
        // The same failure with no earlier file at the target: nothing may appear under the new
        // name.
        FileSizeLimit limit(64 * 1024);
        EXPECT_NE(imageErrorOf([&] { writePngAtomic(folder.file("new.png"), large); }),
                  "(no error)");
    }
    EXPECT_EQ(folder.entries(), Entries{"out.png"}) << "no target and no temporary file";
}

TEST(PngWrite, MalformedImageIsRefused) {
    TempFolder folder;
    RgbaImage image = patterned(2, 2);
    // A 2 x 2 image needs 2 * 2 * 4 = 16 bytes; dropping one leaves the 15 named in the message.
    image.pixels.pop_back();
    EXPECT_EQ(imageErrorOf([&] { writePngAtomic(folder.file("out.png"), image); }),
              folder.file("out.png") + ": the image is malformed (2 x 2 with 15 bytes)");
    EXPECT_EQ(imageErrorOf([&] { writePngAtomic(folder.file("out.png"), RgbaImage{}); }),
              folder.file("out.png") + ": nothing to write (the image is empty)");
    EXPECT_EQ(folder.entries(), Entries{});
}

} // namespace
} // namespace image_test
