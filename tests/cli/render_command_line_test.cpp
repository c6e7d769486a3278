// The render command line written from the option declarations reads back,
// through the same declarations, as the request it was written from.
#include "cli/plan/render_options.h"
#include "cli/plan/render_request.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

// The tuple holds references, so the request must outlive it; comparing two tuples compares the
// values. A field counts in the round trip only when it is listed here, so a new option needs its
// field added.
auto fieldsOf(const cli::RenderRequest &r) {
    return std::tie(r.colorPath, r.depthPath, r.outputPath, r.depthChannel, r.scenePath,
                    r.settingsPath, r.modulePath, r.nearName, r.farName, r.nearDepth, r.farDepth,
                    r.focusArea, r.blurAmount, r.fields, r.startTime, r.endTime, r.frames, r.engine,
                    r.force, r.image.depthKind, r.image.depthRange, r.image.depthNear,
                    r.image.colorSpace, r.image.ocioPath, r.image.quality);
}

// Binds the options to a new request, which the parse then fills. Words the declarations do not
// accept make CLI11 throw, which fails the test.
cli::RenderRequest parsed(const std::vector<std::string> &words) {
    CLI::App app;
    cli::RenderRequest request;
    cli::addRenderOptions(*app.add_subcommand("render"), request);
    std::vector<const char *> argv;
    // The pointers lead into the strings of words, which must stay unchanged until the parse is
    // done.
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    // CLI11 takes the first entry as the program's name and reads options from the second on, here
    // the subcommand.
    app.parse(static_cast<int>(argv.size()), argv.data());
    return request;
}

TEST(RenderCommandLine, ReadsBackAsTheRequestItWasWrittenFrom) {
    cli::RenderRequest still;
    still.colorPath = "in/color.png";
    still.depthPath = "in/depth.exr";
    // The command line is a list of words, not shell text, so the space and the quote must come
    // through as part of one word.
    still.outputPath = "out dir/it's.png";
    still.scenePath = "in/scene.json";
    still.settingsPath = "in/start.lws";
    still.depthChannel = "distance.Z";
    // The escapes are the two UTF-8 bytes of one accented letter.
    still.nearName = "Cr\xC3\xA2ne";
    still.farDepth = 2.5;
    still.focusArea = 0.1;
    still.blurAmount = 4;
    still.fields = true;
    still.startTime = 0.5;
    // A third has no finite decimal form, nor has 1e3 / 7 below. The fields are compared exactly,
    // so the written text needs enough digits to read back as the same double.
    still.endTime = 1.0 / 3.0;
    // Takes whichever engine is not the default, so the choice has to be written out to survive,
    // even if the default changes.
    still.engine = cli::RenderRequest{}.engine == "module" ? "direct" : "module";
    still.force = true;
    still.image.depthKind = "map";
    still.image.depthRange = {0.1, 1e3 / 7};
    still.image.depthNear = "black";
    still.image.colorSpace = "Linear Rec.709";
    still.image.ocioPath = "in/studio.ocio";
    still.image.quality = 80;

    cli::RenderRequest sequence;
    sequence.colorPath = "in/both.####.exr";
    sequence.outputPath = "out/frame.%04d.png";
    sequence.nearDepth = 0.0;
    // A value that starts with a dash could be taken for an option; it has to come back as the
    // name.
    sequence.farName = "-Ring";
    sequence.fields = false;
    sequence.frames = "7";
    sequence.modulePath = "lib/liblensmist.so";
    sequence.noSync = true;
    sequence.image.depthKind = "inverse";

    cli::RenderRequest bare;
    bare.colorPath = "color.png";
    bare.outputPath = "-";

    for (const cli::RenderRequest &request : {still, sequence, bare}) {
        SCOPED_TRACE(request.colorPath);
        const std::vector<std::string> words = cli::renderCommandLine(request);
        // An assertion, since the next two lines index into the list.
        ASSERT_GE(words.size(), 3u);
        EXPECT_EQ(words[0], "lensmist");
        EXPECT_EQ(words[1], "render");
        // The tuples are compared as a whole, so a failure does not tell which field differs; the
        // trace names the request by its color path.
        EXPECT_TRUE(fieldsOf(parsed(words)) == fieldsOf(request));
    }
    // Numbers in their shortest exact text; a default engine goes unsaid.
    const std::vector<std::string> words = cli::renderCommandLine(still);
    // Whole words are compared, so a longer spelling such as 0.10000000000000001 would not be
    // found.
    EXPECT_NE(std::find(words.begin(), words.end(), "0.1"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "2.5"), words.end());
    const std::vector<std::string> bareWords = cli::renderCommandLine(bare);
    // The full list is compared, so an option written out for a field left at its default would
    // fail here.
    EXPECT_EQ(bareWords, (std::vector<std::string>{"lensmist", "render", "color.png", "-o", "-"}));
}

} // namespace
