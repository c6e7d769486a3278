// The formats library (TIFF, JPEG, DPX, Targa, HDR, WebP, OpenColorIO) is
// loaded only when a file needs it: without it PNG and OpenEXR still work, and
// the files that need it fail as unreadable inputs (3) or unwritable outputs
// (5), naming the library and why it could not be loaded.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace cli_testing {
namespace {

class FormatsLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const SyntheticFrame frame = makeFrame(8, 6, [](int x, int) { return 1.0f + float(x); });
        writeColorPng(file("color.png"), frame);
        writeDepthExr(file("depth.exr"), frame);
        // Written by the tool with its library, before any test takes it away.
        const ToolResult written = render(file("color.png"), file("color.webp"));
        ASSERT_EQ(written.exitCode, 0) << written.err;
    }

    ToolResult render(const std::string &color, const std::string &output,
                      const std::vector<std::string> &more = {}) {
        std::vector<std::string> arguments{"render",       color, file("depth.exr"), "-o", output,
                                           "--near-depth", "2",   "--far-depth",     "4",  "-q"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runTool(arguments);
    }

    std::string file(const std::string &name) const { return folder_.file(name); }

    TempFolder folder_;
};

TEST_F(FormatsLibrary, PngAndExrNeedNoFormatsLibrary) {
    const ScopedEnvironment missing("LENSMIST_FORMATS_LIBRARY",
                                    file("none/liblensmist_formats.so"));
    const ToolResult run = render(file("color.png"), file("out.png"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fileExists(file("out.png")));
    const ToolResult exr = render(file("color.png"), file("out.exr"));
    EXPECT_EQ(exr.exitCode, 0) << exr.err;
    EXPECT_EQ(runTool({"--version"}).exitCode, 0);
}

TEST_F(FormatsLibrary, FilesThatNeedAnUnloadableLibraryFailWithItsName) {
    struct Library {
        std::string path, why;
    };
    const std::string absent = file("none/liblensmist_formats.so");
    const Library libraries[] = {
        {absent, "cannot load the formats library " + absent + " ("},
        {LENSMIST_FAKE_FORMATS_OLD_VERSION, std::string("the formats library ") +
                                                LENSMIST_FAKE_FORMATS_OLD_VERSION +
                                                " is of another version"},
        {LENSMIST_FAKE_FORMATS_NO_ENTRY, std::string("the formats library ") +
                                             LENSMIST_FAKE_FORMATS_NO_ENTRY +
                                             " has no entry lensmistFormatsTable"},
    };
    struct Case {
        std::string color, output;
        std::vector<std::string> more;
        int exitCode;
        std::string subject; // the file or config named before the reason
    };
    const Case cases[] = {
        {file("color.webp"), file("out.png"), {}, 3, file("color.webp")},
        {file("color.png"), file("out.webp"), {}, 5, "out.webp"},
        {file("color.png"), file("out.tif"), {}, 5, "out.tif"},
        {file("color.png"),
         file("out.png"),
         {"--ocio", samplesPath("ocio/config.ocio"), "--colorspace", "sRGB"},
         3,
         samplesPath("ocio/config.ocio")},
    };
    for (const Library &library : libraries) {
        const ScopedEnvironment chosen("LENSMIST_FORMATS_LIBRARY", library.path);
        for (const Case &c : cases) {
            SCOPED_TRACE(library.path + " -> " + c.output);
            const ToolResult run = render(c.color, c.output, c.more);
            EXPECT_EQ(run.termSignal, 0);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
            EXPECT_NE(run.err.find(c.subject), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(library.why), std::string::npos) << run.err;
            EXPECT_FALSE(fileExists(c.output));
        }
    }
    // dlerror's own words reach the user.
    const ScopedEnvironment chosen("LENSMIST_FORMATS_LIBRARY", absent);
    const ToolResult run = render(file("color.webp"), file("out.png"));
    EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
}

} // namespace
} // namespace cli_testing
