// `lensmist preview` runs from a library of its own, loaded for it alone: the
// other commands work without it, and a preview whose library is missing, has
// no entry or is of another build fails at once (1), naming the library and
// why, before anything is served.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace cli_testing {
namespace {

TEST(PreviewLibrary, OnlyThePreviewNeedsItAndAnUnusableOneIsNamed) {
    TempFolder folder;
    const SyntheticFrame frame = makeFrame(8, 6, [](int x, int) { return 1.0f + float(x); });
    writeColorPng(folder.file("color.png"), frame);
    writeDepthExr(folder.file("depth.exr"), frame);
    const std::string absent = folder.file("none/liblensmist_preview.so");

    {
        const ScopedEnvironment missing("LENSMIST_PREVIEW_LIBRARY", absent);
        const ToolResult render =
            runTool({"render", folder.file("color.png"), folder.file("depth.exr"), "-o",
                     folder.file("out.png"), "--near-depth", "2", "--far-depth", "4", "-q"});
        EXPECT_EQ(render.exitCode, 0) << render.err;
        EXPECT_TRUE(fileExists(folder.file("out.png")));
        EXPECT_EQ(runTool({"--version"}).exitCode, 0);
        EXPECT_EQ(runTool({"preview", "--help"}).exitCode, 0);
    }

    struct Library {
        std::string path, why;
    };
    const Library libraries[] = {
        {absent, "its library " + absent + " cannot be loaded ("},
        {LENSMIST_FAKE_FORMATS_NO_ENTRY, std::string("its library ") +
                                             LENSMIST_FAKE_FORMATS_NO_ENTRY +
                                             " has no entry lensmistRunPreview"},
        {LENSMIST_FAKE_PREVIEW_OTHER_BUILD, std::string("its library ") +
                                                LENSMIST_FAKE_PREVIEW_OTHER_BUILD +
                                                " is of another build than this lensmist"},
    };
    for (const Library &library : libraries) {
        SCOPED_TRACE(library.path);
        const ScopedEnvironment named("LENSMIST_PREVIEW_LIBRARY", library.path);
        const ToolResult preview =
            runTool({"preview", folder.file("color.png"), folder.file("depth.exr"), "--near-depth",
                     "2", "--far-depth", "4"});
        EXPECT_EQ(preview.exitCode, 1);
        EXPECT_NE(preview.err.find("the preview cannot start: " + library.why), std::string::npos)
            << preview.err;
        EXPECT_EQ(preview.out, "");
    }
}

} // namespace
} // namespace cli_testing
