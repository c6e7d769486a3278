// Bad input of every kind: each gets its own message and exit code, never a
// crash, and leaves no output file behind.
#include "synthetic_frames.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace cli_testing {
namespace {

// A PNG signature and an IHDR chunk (8-bit RGBA) of the given size, its CRC
// right, and no image data: what a writer of an empty or huge image leaves.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    // The chunk text holds type and data but not the length, because the PNG checksum covers just
    // these: 4 bytes of type and 13 of data.
    std::string chunk = "IHDR";
    // Writes each size with the high byte first, as PNG requires: 2000000 is 0x001E8480, so the
    // bytes are 00 1E 84 80.
    for (const uint32_t word : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<char>((word >> shift) & 0xFF));
    // The length is given because the text holds zero bytes, which would end a plain C string
    // early. These five bytes bring the data to 4 + 4 + 5 = 13.
    chunk += std::string("\x08\x06\x00\x00\x00", 5);
    // CRC-32 as PNG uses it, worked bit by bit: it starts with all bits set and is inverted at the
    // end. With a wrong checksum a reader could refuse the header as damaged before it looks at
    // the size, and the tests want the size refused.
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : chunk) {
        // The cast keeps a byte such as 0x84 from being sign-extended where char is signed, which
        // would flip the upper 24 bits of crc.
        crc ^= static_cast<uint8_t>(c);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    std::string png = "\x89PNG\r\n\x1a\n";
    // 0x0d is the data length 13, which leaves out the 4 bytes of the type. The checksum follows
    // the chunk, again with the high byte first.
    png += std::string("\0\0\0\x0d", 4) + chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<char>((crc >> shift) & 0xFF));
    // An IEND chunk closes the file: length 0, the type and its fixed checksum, 12 bytes. With 8
    // of signature, 4 of length, 17 of chunk and 4 of checksum the file has 45 bytes.
    return png + std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

// Gives each test a folder of good and bad input files, and the frame they were made from. The
// tests run the tool with command-line arguments and judge it by its exit code, its messages and
// the output file.
class ErrorCases : public ::testing::Test {
protected:
    // googletest calls this before each test on a new fixture object, so the files are written
    // anew and one test cannot rely on what another left.
    void SetUp() override {
        // Depth is 1 + x, so the 12 columns hold the depths 1 to 12, and column 3 holds 4, the z
        // of Ball in scene.json.
        frame_ = makeFrame(12, 10, [](int x, int) { return 1.0f + static_cast<float>(x); });
        writeColorPng(color(), frame_);
        writeDepthExr(depth(), frame_);
        const SyntheticFrame small = makeFrame(6, 5, [](int, int) { return 2.0f; });
        writeDepthExr(folder_.file("small-depth.exr"), small);
        // The same depths under a channel name the tool does not look for by itself; the message
        // then has to list "distance" as present.
        writeDepthExr(folder_.file("other-channel.exr"), frame_, "distance");
        // Plain text, handed to the tool as an image, as a settings file and as a module in
        // different cases.
        writeFileText(folder_.file("notes.txt"), "not an image\n");
        // A valid PNG given as depth: its samples are integers, so the tool has to ask for
        // --depth-kind map rather than read them as scene units.
        writeColorPng(folder_.file("depth-map.png"), frame_);
        writeFileText(folder_.file("empty.png"), pngHeaderOnly(0, 0));
        writeFileText(folder_.file("huge.png"), pngHeaderOnly(2000000, 3));
        // Starts with the MZ mark of Windows executables and is then mostly zeros, 128 bytes in
        // total. The length 8 keeps the zero bytes inside the first text.
        writeFileText(folder_.file("lensmist.p"),
                      std::string("MZ\x90\0\3\0\0\0", 8) + std::string(120, '\0'));
        // Cuts a good file in half, so it begins as a valid PNG and ends too early.
        const std::string png = readFileText(color());
        writeFileText(folder_.file("truncated.png"), png.substr(0, png.size() / 2));
        writeFileText(folder_.file("scene.json"),
                      R"({"cameras": [{"name": "Camera", "position": [0, 0, 0]}],
                          "objects": [{"name": "Ball", "position": [0, 0, 4]}]})");
    }

    std::string color() const { return folder_.file("color.png"); }
    std::string depth() const { return folder_.file("depth.exr"); }
    // SetUp does not create this file, so its presence after a run shows that the tool wrote it.
    std::string out() const { return folder_.file("out.png"); }
    std::string file(const std::string &name) const { return folder_.file(name); }

    TempFolder folder_;
    SyntheticFrame frame_;
};

// One run of the tool and what it must give: the exit code has to match exactly, while the message
// only has to occur somewhere in the error output.
struct Problem {
    const char *what;
    // {fakes} is replaced too, by the folder of the tool's own program, where the fake module
    // libraries are looked for.
    std::vector<std::string> arguments; // {color}, {depth}, {out} and {dir} are replaced
    // 2 for a wrong command line, 3 for an input, scene or settings file, 4 for the module, 5 for
    // an output folder that does not exist.
    int exitCode;
    const char *message;
};

// Runs the tool once for each row, replaces the placeholders in arguments and message alike, and
// compares the folder's entries before and after the run, so a partly written output under another
// name counts as a failure too.
TEST_F(ErrorCases, EachProblemHasItsMessageAndExitCode) {
    // Several rows fix which check wins. "render --bluur 3" has no files and no output, yet the
    // misspelt option is what gets reported. An input that cannot be read gives 3, while a value
    // that cannot be right gives 2. Among the numbers, -0 is refused though it equals 0, 3e10
    // counts as a whole number but exceeds int, and 1.5 jobs is not whole.
    const std::vector<Problem> cases = {
        {"missing color file",
         {"render", "{dir}/nothing.png", "{depth}", "-o", "{out}"},
         3,
         "the color file {dir}/nothing.png does not exist"},
        {"missing depth file",
         {"render", "{color}", "{dir}/nothing.exr", "-o", "{out}"},
         3,
         "the depth file {dir}/nothing.exr does not exist"},
        {"a folder as input",
         {"render", "{dir}", "{depth}", "-o", "{out}"},
         3,
         "is a folder, not a file"},
        {"unknown color format",
         {"render", "{dir}/notes.txt", "{depth}", "-o", "{out}"},
         3,
         "notes.txt: not an image file the tool can read (PNG, OpenEXR, TIFF, JPEG"},
        {"truncated PNG",
         {"render", "{dir}/truncated.png", "{depth}", "-o", "{out}"},
         3,
         "truncated.png"},
        {"color PNG as its own depth",
         {"render", "{color}", "{color}", "-o", "{out}"},
         3,
         "no depth channel (Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or depth.z); channels "
         "present: R, G, B, A; give --depth-channel NAME to read another (without a DEPTH file"},
        {"PNG depth without --depth-kind map",
         {"render", "{color}", "{dir}/depth-map.png", "-o", "{out}"},
         3,
         "depth-map.png holds no depth in scene units but integer samples: for a depth map give "
         "--depth-kind map --depth-range NEAR FAR"},
        {"different sizes",
         {"render", "{color}", "{dir}/small-depth.exr", "-o", "{out}"},
         3,
         "is 12 x 10 pixels but the depth {dir}/small-depth.exr is 6 x 5"},
        {"no Z channel",
         {"render", "{color}", "{dir}/other-channel.exr", "-o", "{out}"},
         3,
         "other-channel.exr: no depth channel (Z, a layer <name>.Depth.Z, Depth.Z, depth.Z or "
         "depth.z); channels present: distance; give --depth-channel NAME to read another"},
        {"missing named channel",
         {"render", "{color}", "{depth}", "-o", "{out}", "--depth-channel", "distance"},
         3,
         "depth.exr: no channel \"distance\"; channels present: Z"},
        {"PNG of 0 x 0 pixels",
         {"render", "{dir}/empty.png", "{depth}", "-o", "{out}"},
         3,
         "empty.png: the image is empty (0 x 0)"},
        {"PNG larger than the tool reads",
         {"render", "{dir}/huge.png", "{depth}", "-o", "{out}"},
         3,
         "huge.png: the image is too large (2000000 x 3;"},
        {"negative blur",
         {"render", "{color}", "{depth}", "-o", "{out}", "--blur", "-1"},
         2,
         "--blur: \"-1\": it needs 0 or more (the largest box radius in pixels)"},
        {"blur not a number",
         {"render", "{color}", "{depth}", "-o", "{out}", "--blur", "lots"},
         2,
         "lots"},
        {"NaN focus area",
         {"render", "{color}", "{depth}", "-o", "{out}", "--focus-area", "nan"},
         2,
         "--focus-area: \"nan\": it needs a finite number (a depth)"},
        {"infinite depth",
         {"render", "{color}", "{depth}", "-o", "{out}", "--near-depth", "inf"},
         2,
         "--near-depth must be a finite number"},
        {"negative depth",
         {"render", "{color}", "{depth}", "-o", "{out}", "--far-depth", "-2"},
         2,
         "--far-depth must be 0 or more"},
        {"NaN start time",
         {"render", "{color}", "{depth}", "-o", "{out}", "--start", "NaN"},
         2,
         "--start must be a finite number"},
        {"no output", {"render", "{color}", "{depth}"}, 2, "--output is required"},
        {"unknown option",
         {"render", "{color}", "{depth}", "-o", "{out}", "--blurr", "2"},
         2,
         "unknown option --blurr for 'lensmist render'; did you mean --blur?"},
        {"misspelt option before a missing one",
         {"render", "--bluur", "3"},
         2,
         "unknown option --bluur for 'lensmist render'; did you mean --blur?"},
        {"misspelt option with its value attached",
         {"render", "{color}", "{depth}", "-o", "{out}", "--focus-aera=2"},
         2,
         "did you mean --focus-area?"},
        {"extra argument",
         {"render", "{color}", "{depth}", "{color}", "-o", "{out}"},
         2,
         "'lensmist render' does not take the argument \"{color}\""},
        {"no command", {}, 2, "'lensmist' needs a command: info, render, farm, preview, settings"},
        {"no settings command",
         {"settings"},
         2,
         "'lensmist settings' needs a command: show, write"},
        {"misspelt command",
         {"rendr", "{color}", "{depth}", "-o", "{out}"},
         2,
         "unknown command \"rendr\"; did you mean 'render'?"},
        {"unknown command",
         {"paint"},
         2,
         "unknown command \"paint\" (the commands: info, render, farm, preview, settings)"},
        {"misspelt settings command",
         {"settings", "shwo", "{dir}/s.settings"},
         2,
         "unknown command \"settings shwo\"; did you mean 'settings show'?"},
        {"blur not whole",
         {"render", "{color}", "{depth}", "-o", "{out}", "--blur", "3.5"},
         2,
         "--blur: \"3.5\": it needs a whole number"},
        {"blur beyond int",
         {"render", "{color}", "{depth}", "-o", "{out}", "--blur", "3e10"},
         2,
         "--blur: \"3e10\" is too large"},
        {"jobs not whole",
         {"render", "{color}", "{depth}", "-o", "{out}", "-j", "1.5"},
         2,
         "it needs a whole number"},
        {"negative focus area",
         {"render", "{color}", "{depth}", "-o", "{out}", "--focus-area", "-1"},
         2,
         "--focus-area: \"-1\": it needs 0 or more"},
        {"negative zero focus area",
         {"render", "{color}", "{depth}", "-o", "{out}", "--focus-area", "-0"},
         2,
         "--focus-area: \"-0\": it needs 0 or more"},
        {"frame number too large",
         {"render", "{color}", "{depth}", "-o", "{dir}/o.####.png", "--frames", "1-12345678901"},
         2,
         "the frame number 12345678901 is too large; frame numbers go up to 999999999"},
        {"single frame too large",
         {"render", "{color}", "{depth}", "-o", "{dir}/o.####.png", "--frames", "99999999999"},
         2,
         "is too large"},
        {"name the host cannot hold",
         {"render", "{color}", "{depth}", "-o", "{out}", "--scene", "{dir}/scene.json", "--near",
          "\xCE\xA9mega"},
         2,
         "--near: the name \"\xCE\xA9mega\" holds \"\xCE\xA9\" (U+03A9), which the host's "
         "8-bit names (Windows-1252) cannot hold"},
        {"name that is not UTF-8",
         {"render", "{color}", "{depth}", "-o", "{out}", "--scene", "{dir}/scene.json", "--far",
          "Caf\xE9"},
         2,
         "byte 0xE9 (not UTF-8 text)"},
        {"names without a scene",
         {"render", "{color}", "{depth}", "-o", "{out}", "--near", "Ball"},
         2,
         "give --scene FILE"},
        {"name and depth at once",
         {"render", "{color}", "{depth}", "-o", "{out}", "--scene", "{dir}/scene.json", "--far",
          "Ball", "--far-depth", "3"},
         2,
         "--far or by --far-depth, not both"},
        {"zero jobs",
         {"render", "{color}", "{depth}", "-o", "{out}", "-j", "0"},
         2,
         "-j must be 1 or more"},
        {"unknown engine",
         {"render", "{color}", "{depth}", "-o", "{out}", "--engine", "gpu"},
         2,
         "--engine must be module or direct, not \"gpu\""},
        {"module with the direct engine",
         {"render", "{color}", "{depth}", "-o", "{out}", "--engine", "direct", "--module",
          "{fakes}/fake_no_descriptor.so"},
         2,
         "--module cannot be used with --engine direct"},
        {"direct engine with a malformed settings file",
         {"render", "{color}", "{depth}", "-o", "{out}", "--engine", "direct", "--settings",
          "{dir}/notes.txt"},
         3,
         "notes.txt"},
        {"sequence output without frame number",
         {"render", "{color}", "{depth}", "-o", "{out}", "--frames", "1-3"},
         2,
         "needs a frame number (#### or %04d)"},
        {"backward frame range",
         {"render", "{color}", "{depth}", "-o", "{dir}/o.####.png", "--frames", "5-2"},
         2,
         "--frames \"5-2\": the first frame 5 comes after the last 2"},
        {"bad % sequence",
         {"render", "{dir}/c.%x.png", "{depth}", "-o", "{dir}/o.####.png", "--frames", "1"},
         2,
         "'%' must start %d"},
        {"times with frames",
         {"render", "{color}", "{depth}", "-o", "{dir}/o.####.png", "--frames", "1", "--start",
          "1"},
         2,
         "--start and --end are for a single frame"},
        {"output replaces input",
         {"render", "{color}", "{depth}", "-o", "{color}"},
         2,
         "would replace the input"},
        {"output folder missing",
         {"render", "{color}", "{depth}", "-o", "{dir}/no/out.png"},
         5,
         "the folder {dir}/no for {dir}/no/out.png does not exist"},
        {"missing scene file",
         {"render", "{color}", "{depth}", "-o", "{out}", "--scene", "{dir}/none.json"},
         3,
         "the scene file {dir}/none.json does not exist"},
        {"missing settings file",
         {"render", "{color}", "{depth}", "-o", "{out}", "--settings", "{dir}/none.settings"},
         3,
         "the settings file {dir}/none.settings does not exist"},
        {"malformed settings file",
         {"render", "{color}", "{depth}", "-o", "{out}", "--settings", "{dir}/notes.txt"},
         3,
         "notes.txt"},
        {"module that is not a library",
         {"render", "{color}", "{depth}", "-o", "{out}", "--module", "{dir}/notes.txt"},
         4,
         "notes.txt"},
        {"missing module",
         {"render", "{color}", "{depth}", "-o", "{out}", "--module", "{dir}/none.so"},
         4,
         "module file not found: {dir}/none.so (the path was given by --module); name the module "
         "file with --module FILE or LENSMIST_MODULE"},
        {"the host's plug-in instead of the native module",
         {"render", "{color}", "{depth}", "-o", "{out}", "--module", "{dir}/lensmist.p"},
         4,
         "{dir}/lensmist.p is a 32-bit Windows library: the plug-in for the host"},
        {"empty module path", {"info", "--module", ""}, 2, "--module: needs a file name"},
        {"library that is not a module",
         {"render", "{color}", "{depth}", "-o", "{out}", "--module",
          "{fakes}/fake_no_descriptor.so"},
         4,
         "is not a plug-in module: it exports no _mod_descrip"},
        {"module with a bad sync word",
         {"info", "--module", "{fakes}/fake_bad_sync.so"},
         4,
         "is not a plug-in module: sync word"},
    };

    const std::string toolFolder = toolPath().substr(0, toolPath().find_last_of('/'));
    auto substitute = [&](std::string text) {
        const std::pair<const char *, std::string> names[] = {{"{color}", color()},
                                                              {"{depth}", depth()},
                                                              {"{out}", out()},
                                                              {"{dir}", folder_.path()},
                                                              {"{fakes}", toolFolder}};
        // Searches from the start again after each replacement, so a placeholder may occur more
        // than once in a text. The loop ends only if no value contains its own key; a value that
        // did would be found again without end.
        for (const auto &[key, value] : names)
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, std::string(key).size(), value);
        return text;
    };

    for (const Problem &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments;
        for (const std::string &argument : c.arguments)
            arguments.push_back(substitute(argument));
        // Taken for each row rather than once, so a file left behind is blamed on the row that
        // made it and not on the ones after it.
        const std::vector<std::string> before = folder_.entries();
        const ToolResult run = runTool(arguments);
        // A crash ends the process by a signal, so this is checked apart from the exit code.
        // EXPECT, unlike ASSERT, lets the later rows run after a failure.
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(substitute(c.message)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("lensmist: error: "), std::string::npos) << run.err;
        EXPECT_EQ(folder_.entries(), before) << "no file may be left behind";
    }
}

// Pairs a broken scene file with a part of the message it must cause. Syntax errors are located by
// line and column, errors in valid JSON by a path to the field with indexes from 0, so objects[1]
// is the second object.
TEST_F(ErrorCases, SceneFileProblemsNameTheLineOrField) {
    // Column 41 in the first text is the closing brace right after the comma that follows the
    // position, with columns counted from 1. 1e999 is beyond the range of a double, about 1.8e308.
    // The last text has U+2126, which is E2 84 A6 in UTF-8, the bytes the message must repeat.
    const std::vector<std::pair<std::string, std::string>> scenes = {
        {"{\n  \"objects\": [\n    {\"name\": \"A\", \"position\": [0, 0, 1],}\n  ]\n}",
         "bad.json: parse error at line 3, column 41: syntax error while parsing object key"},
        {"{\"objects\": [\n {\"name\": \"A\", \"position\": [0, 0 1]}]}", "at line 2, column"},
        {R"({"objects": [{"name": "A", "position": [0, 0, 1]}, {"name": "B", "position": [0, 1]}]})",
         "bad.json: objects[1].position: expected three numbers [x, y, z]"},
        {R"({"objects": [{"name": "A", "positon": [0, 0, 1]}]})",
         "objects[0]: unknown field \"positon\""},
        {R"({"objects": [{"name": "A"}]})", "objects[0]: give either \"position\" or \"keys\""},
        {R"({"objects": [{"name": "", "position": [0, 0, 1]}]})",
         "objects[0].name: a name must not be empty"},
        {R"({"cameras": [{"name": "C", "keys": [{"time": 1, "position": [0, 0, 0]},
                                                {"time": 1, "position": [0, 0, 2]}]}]})",
         "cameras[0].keys: two keys at the time 1"},
        {R"({"objects": [{"name": "A", "keys": [{"frame": 1.5, "position": [0, 0, 0]}]}]})",
         "objects[0].keys[0].frame: expected a whole number"},
        {R"({"objects": [{"name": "A", "keys": [{"position": [0, 0, 0]}]}]})",
         "objects[0].keys[0]: give either \"time\" (seconds) or \"frame\""},
        {R"({"frameRate": 0})", "frameRate: must be more than 0"},
        {R"({"render": {"fields": "yes"}})", "render.fields: expected true or false"},
        {R"({"objects": [{"name": "A", "position": [0, 0, 1e999]}]})",
         "bad.json: number overflow parsing '1e999'"},
        {R"([1, 2])", "expected an object"},
        {R"({"camera": {"name": "C", "position": [0, 0, 0]}})",
         "bad.json: unknown field \"camera\": \"cameras\" is a list, even of one: write "
         "\"cameras\": [ { \"name\": ..., \"position\": [x, y, z] } ]"},
        {R"({"object": {"name": "A", "position": [0, 0, 1]}})", "\"objects\" is a list"},
        {R"({"cameras": {"name": "C", "position": [0, 0, 0]}})",
         "bad.json: cameras: \"cameras\" is a list: write \"cameras\": [ {"},
        {"{\"objects\": [{\"name\": \"\u2126 lens\", \"position\": [0, 0, 1]}]}",
         "bad.json: objects[0].name: the name \"\xE2\x84\xA6 lens\" holds \"\xE2\x84\xA6\" "
         "(U+2126), which the host's 8-bit names (Windows-1252) cannot hold"},
    };
    for (const auto &[text, message] : scenes) {
        SCOPED_TRACE(text);
        writeFileText(file("bad.json"), text);
        const ToolResult run =
            runTool({"render", color(), depth(), "-o", out(), "--scene", file("bad.json")});
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        // The color and depth files are good here, so only the scene can keep the output from
        // being written.
        EXPECT_FALSE(fileExists(out()));
    }
}

// An unknown name is a warning, not an error: the run succeeds and the near focus falls back to
// depth 0. The far name differs from the object's only in case and has to match.
TEST_F(ErrorCases, UnknownFocusNameWarnsAndTheDefaultDepthApplies) {
    const ToolResult run =
        runTool({"render", color(), depth(), "-o", out(), "--scene", file("scene.json"), "--near",
                 "Ghost", "--far", "ball", "--blur", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("lensmist: warning: no object named \"Ghost\" in " + file("scene.json") +
                           ": there is no near focus object, so the "
                           "near focus depth is 0"),
              std::string::npos)
        << run.err;
    // Looks for the name with its quotes, the form in which the warning prints names, so that
    // other text cannot match by accident.
    EXPECT_EQ(run.err.find("\"ball\""), std::string::npos) << "ball matches Ball: " << run.err;

    harness::Scene scene;
    scene.addCamera("Camera", 0, 0, 0);
    scene.addObject("Ball", 0, 0, 4);
    harness::FilterSettings settings;
    // The reference gets the same unmatched and lower-case names, not depths already worked out,
    // so it has to resolve them as the tool does.
    settings.nearName = "Ghost";
    settings.farName = "ball";
    settings.blurAmount = 1;
    EXPECT_EQ(readRgbaPng(out()), referencePass(frame_, scene, settings, 0, 0));
}

// Without focus options the tool warns and still exits with 0. The output is compared with the
// frame's own pixels, so a change to a single sample fails the test.
TEST_F(ErrorCases, NoFocusObjectWarnsAndLeavesEveryPixelSharp) {
    const ToolResult run = runTool({"render", color(), depth(), "-o", out()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("lensmist: warning: no focus objects are set"), std::string::npos)
        << run.err;
    EXPECT_EQ(readRgbaPng(out()), frame_.rgba);
}

// Makes 21 runs: seven numeric options with two values each and seven others with one. Exit code 2
// matters for options such as --scene and --module: an empty value counts as a wrong command line,
// not as a file that is missing, which would give 3 or 4.
TEST_F(ErrorCases, EmptyValuesMeanNothingAndAreRefused) {
    // Numbers are refused blank too; a file or channel name of one space is a name.
    const std::vector<std::pair<std::vector<const char *>, std::vector<const char *>>> groups = {
        {{"--blur", "--focus-area", "--near-depth", "--far-depth", "--start", "--end", "--jobs"},
         {"", " "}},
        {{"--frames", "--scene", "--settings", "--depth-channel", "--focus-map", "--contact-sheet",
          "--module"},
         {""}},
    };
    for (const auto &[options, values] : groups)
        for (const char *option : options)
            for (const char *value : values) {
                SCOPED_TRACE(std::string(option) + " \"" + value + "\"");
                const ToolResult run =
                    runTool({"render", color(), depth(), "-o", out(), option, value});
                EXPECT_EQ(run.exitCode, 2) << run.err;
                EXPECT_NE(run.err.find(std::string(option) + ": needs "), std::string::npos)
                    << run.err;
                EXPECT_FALSE(fileExists(out()));
            }
}

// The preview reads its options before any file: a missing input is never reached.
TEST_F(ErrorCases, PreviewRefusesEmptyValuesBeforeItStarts) {
    // Only --start and --end are tried with a blank as well, as they are the numeric options here.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"--start", ""}, {"--start", " "},   {"--end", ""},           {"--end", " "},
        {"--scene", ""}, {"--settings", ""}, {"--save-settings", ""}, {"--depth-channel", ""},
    };
    for (const auto &[option, value] : cases) {
        SCOPED_TRACE(std::string(option) + " \"" + value + "\"");
        const ToolResult run = runTool({"preview", "missing.png", option, value});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(std::string(option) + ": needs "), std::string::npos) << run.err;
    }
}

// A missing file must be reported with its source, because the cure differs: an option to correct
// or an environment variable. The third row sets both and expects --module to win; the last two
// files exist but cannot be loaded.
TEST_F(ErrorCases, ModuleMessagesSayWhichSettingNamedTheFile) {
    struct Case {
        const char *environment; // nullptr: LENSMIST_MODULE unset
        const char *option;      // nullptr: no --module
        const char *message;
    };
    const Case cases[] = {
        {nullptr, "{dir}/none.so",
         "module file not found: {dir}/none.so (the path was given by "
         "--module); name the module file with --module FILE or "
         "LENSMIST_MODULE"},
        {"{dir}/none.so", nullptr,
         "module file not found: {dir}/none.so (the path was set by the environment variable "
         "LENSMIST_MODULE); name the module file with --module FILE or LENSMIST_MODULE"},
        {"{dir}/elsewhere.so", "{dir}/none.so", "{dir}/none.so (the path was given by --module)"},
        {"{dir}/notes.txt", nullptr, "cannot load {dir}/notes.txt as a module"},
        {"{dir}/lensmist.p", nullptr,
         "{dir}/lensmist.p is a 32-bit Windows library: the plug-in for the host (Lightwave), "
         "which "
         "copies it into its plug-in folder. This tool loads the native module, liblensmist.so"},
    };
    auto substitute = [&](std::string text) {
        for (size_t at; (at = text.find("{dir}")) != std::string::npos;)
            text.replace(at, 5, folder_.path());
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Stays empty for rows without a variable. Otherwise emplace builds the object in place,
        // and it lives to the end of the loop pass, so both commands run under it.
        std::optional<ScopedEnvironment> environment;
        if (c.environment != nullptr)
            environment.emplace("LENSMIST_MODULE", substitute(c.environment));
        for (const char *command : {"info", "render"}) {
            std::vector<std::string> arguments{command};
            // render uses the direct engine by default and would not need a module when only the
            // variable names one, so the module engine is asked for; info needs no such option.
            if (std::string(command) == "render")
                arguments.insert(arguments.end(),
                                 {color(), depth(), "-o", out(), "--engine", "module"});
            if (c.option != nullptr)
                arguments.insert(arguments.end(), {"--module", substitute(c.option)});
            const ToolResult run = runTool(arguments);
            EXPECT_EQ(run.exitCode, 4) << run.err;
            EXPECT_NE(run.err.find(substitute(c.message)), std::string::npos) << run.err;
        }
    }
}

// Uses plain TEST, since help needs no input files. Help must go to standard output with exit code
// 0, unlike usage errors, which go to standard error with 2.
TEST(Help, EveryCommandHasHelp) {
    for (const std::vector<std::string> &arguments :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"render", "--help"},
                                               {"info", "--help"},
                                               {"settings", "--help"},
                                               {"settings", "show", "--help"},
                                               {"settings", "write", "--help"}}) {
        const ToolResult run = runTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << run.out;
    }
    const ToolResult render = runTool({"render", "--help"});
    // The list includes "Exit codes", which is no option but a part of the text the help must
    // keep.
    for (const char *option :
         {"--scene", "--near", "--far", "--near-depth", "--far-depth", "--focus-area", "--blur",
          "--fields", "--start", "--end", "--settings", "--depth-channel", "--focus-map",
          "--frames", "--jobs", "--quiet", "--module", "Exit codes"})
        EXPECT_NE(render.out.find(option), std::string::npos) << option;
}

} // namespace
} // namespace cli_testing
