/*
 * Declares a render's options on a CLI11 app and turns a filled request back into the words of a
 * command line. The two FrameOption tables serve both directions: addFrameOptions passes their
 * entries to declare, and renderCommandLine reads the same entries through valueText. The other
 * options are declared by hand, so one that must survive the trip back needs its own line in
 * renderCommandLine. Parsing writes straight into the caller's variables through references, and
 * an empty string or an unset optional stands for an option that was not given.
 */
#include "cli/plan/render_options.h"

#include "cli/engine/parallel_rows.h"
#include "cli/image/image_io.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/base/tool_error.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <variant>

namespace cli {

namespace {

// The names written back by renderCommandLine are shared with the declarations, so a rename
// reaches both. OUTPUT_OPTION is the exception: it holds two names in CLI11's comma form and
// serves the declaration alone.
constexpr char OUTPUT_OPTION[] = "-o,--output";
constexpr char FOCUS_AREA_OPTION[] = "--focus-area";
constexpr char BLUR_OPTION[] = "--blur";
constexpr char FIELDS_OPTION[] = "--fields";
constexpr char NO_FIELDS_OPTION[] = "--no-fields";
constexpr char START_OPTION[] = "--start";
constexpr char END_OPTION[] = "--end";
constexpr char FRAMES_OPTION[] = "--frames";
constexpr char ENGINE_OPTION[] = "--engine";

// A pointer to a member of the request: a table entry can name a field before there is a request,
// and `request.*field` applies it later.
template <typename T> using Field = T RenderRequest::*;

// An option that says what a frame is: declared from here on every command
// that makes a frame, and written from here into the command line that makes it.
struct FrameOption {
    const char *name;
    const char *typeName;
    const char *help;
    // The alternative chosen here decides how the option is parsed and how it is written back. A
    // further field type needs an alternative here and, if it is held in an optional, a valueText
    // overload for what it holds.
    std::variant<Field<std::string>, Field<std::optional<std::string>>,
                 Field<std::optional<double>>>
        field;
    // A function without arguments, which is why small wrappers such as fileName and depthValue
    // exist: they fix the words that notEmpty and numberValue put into their messages.
    CLI::Validator (*check)(); // none: any text
};

CLI::Validator fileName() {
    return notEmpty("a file name");
}

CLI::Validator channelName() {
    return notEmpty("a channel name");
}

CLI::Validator depthValue() {
    return numberValue("a depth");
}

// Before --focus-area and --blur, in the help and on the command line.
const FrameOption SCENE_OPTIONS[] = {
    {"--scene", "FILE", "scene file (JSON): cameras, objects, frame rate",
     &RenderRequest::scenePath, fileName},
    {"--near", "NAME",
     "near focus object, by name (letter case aside, as the module\n"
     "matches names)",
     &RenderRequest::nearName, nullptr},
    {"--far", "NAME", "far focus object, by name (letter case aside)", &RenderRequest::farName,
     nullptr},
    {"--near-depth", "DEPTH", "near focus depth (an object that far from the camera)",
     &RenderRequest::nearDepth, depthValue},
    {"--far-depth", "DEPTH", "far focus depth (an object that far from the camera)",
     &RenderRequest::farDepth, depthValue},
};

// After the frame's fields and times.
const FrameOption PASS_OPTIONS[] = {
    {"--settings", "FILE",
     "settings saved by the host, in binary or text form\n"
     "(see 'lensmist settings show'); the options above override it",
     &RenderRequest::settingsPath, fileName},
    {"--depth-channel", "NAME",
     "depth channel to read (default Z, a layer *.Depth.Z or\n"
     "Depth.Z, depth.Z (1/distance, as Nuke writes it), depth.z;\n"
     "a grey image's only channel)",
     &RenderRequest::depthChannel, channelName},
};

void declare(CLI::App &app, const FrameOption &option, RenderRequest &request) {
    // The lambda is compiled once for each alternative of the variant, so add_option sees the
    // field's real type and CLI11 converts the text to it. The same `option.name` later goes into
    // the command line, so a table entry must hold a single name, not a comma list.
    CLI::Option *declared = std::visit(
        [&](auto field) { return app.add_option(option.name, request.*field, option.help); },
        option.field);
    declared->type_name(option.typeName);
    if (option.check != nullptr)
        declared->check(option.check());
}

// The shortest text that reads back as the same number.
std::string numberText(double value) {
    // The longest result of %.17g has 24 characters (sign, 17 digits, point, and an exponent such
    // as e-308), so 40 leaves room.
    char text[40];
    // Tries more digits until the text reads back as the same value: 0.25 gives "0.2", which
    // differs, then "0.25". The text may take exponent form: 100 stops at one digit as "1e+02",
    // which numberValue accepts. Seventeen digits are enough for a finite double. A NaN equals
    // nothing, itself included, so the loop runs to its end and leaves the text of the last round.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// This overload and the next let the visitor below write `valueText(*value)` for whichever type
// the optional holds.
std::string valueText(double value) {
    return numberText(value);
}

std::string valueText(const std::string &value) {
    return value;
}

// The option's value as the command line gives it; nothing when not given.
std::optional<std::string> valueText(const FrameOption &option, const RenderRequest &request) {
    return std::visit(
        [&](auto field) -> std::optional<std::string> {
            const auto &value = request.*field;
            // `value` is a reference to const, so decay_t must strip both before the comparison
            // with std::string can hold.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
                // A plain string has no separate state for "not given". That works for scenePath
                // and settingsPath because their fileName check refuses an empty value on the
                // command line.
                if (value.empty())
                    return std::nullopt;
                return value;
            } else {
                // An optional counts as given once it is set, so one holding an empty string is
                // still written, as an empty word after the option's name.
                if (!value)
                    return std::nullopt;
                return valueText(*value);
            }
        },
        option.field);
}

} // namespace

// renderCommandLine repeats these two names as literals, so a rename has to be made there too.
void addWriteOptions(CLI::App &app, bool &force, bool &noSync) {
    app.add_flag("--force", force, "replace read-only output files");
    app.add_flag("--no-sync", noSync,
                 "do not wait for each file to reach the disk before it takes its\n"
                 "name (faster; a crash or a power loss may then leave a file cut short)");
}

// The defaults named in the help are text only: an option that was not given leaves its optional
// unset. renderCommandLine then leaves it out, and the settings code in render_plan.cpp asks
// has_value() to learn whether the user set the amount.
void addBlurOptions(CLI::App &app, std::optional<double> &focusArea,
                    std::optional<int> &blurAmount) {
    app.add_option(FOCUS_AREA_OPTION, focusArea,
                   "Depth of focus area: the depth over which the blur\n"
                   "grows to its full amount (default 0: at once)")
        ->type_name("DEPTH")
        ->check(focusAreaValue());
    app.add_option(BLUR_OPTION, blurAmount,
                   "Amount of blur: the largest box radius in pixels (default 3)")
        ->type_name("PIXELS")
        ->check(blurValue());
}

void addFrameTimingOptions(CLI::App &app, std::optional<bool> &fields,
                           std::optional<double> &startTime, std::optional<double> &endTime) {
    // `fields` has three states: true, false, and unset when neither flag is given, which leaves
    // the choice to the scene. The callbacks run when their flag is seen and hold `fields` by
    // reference, so the variable must still exist when the app parses. `inFields` is kept so that
    // the second flag can exclude the first; giving both is a parse error.
    CLI::Option *inFields = app.add_flag_callback(
        FIELDS_OPTION, [&fields] { fields = true; },
        "render in fields (boxes take the rows of one field);\n"
        "default: the scene's render options");
    app.add_flag_callback(
           NO_FIELDS_OPTION, [&fields] { fields = false; },
           "render whole frames, whatever the scene says")
        ->excludes(inFields);
    // Start and end are stored independently. The rule that one given alone also sets the other is
    // not applied here, so code that reads the request must expect one of them to be unset.
    app.add_option(START_OPTION, startTime,
                   "start time of the frame in seconds (default 0; given alone,\n"
                   "the end time is the same)")
        ->type_name("SECONDS")
        ->check(numberValue("a time in seconds"));
    app.add_option(END_OPTION, endTime,
                   "end time of the frame in seconds (default: the start; given\n"
                   "alone, the start time is the same)")
        ->type_name("SECONDS")
        ->check(numberValue("a time in seconds"));
}

// Names without a dash make positional arguments, which CLI11 fills in the order of declaration:
// COLOR must be declared before DEPTH. A DEPTH left out leaves depthPath as it was.
void addInputArguments(CLI::App &app, RenderRequest &r) {
    app.add_option("COLOR", r.colorPath,
                   "color pass: PNG, OpenEXR, TIFF, JPEG, DPX, Targa, HDR, WebP or\n"
                   "any other format OpenImageIO reads")
        ->required()
        ->type_name("FILE");
    app.add_option("DEPTH", r.depthPath,
                   "depth pass: OpenEXR, or any format OpenImageIO reads (a depth map\n"
                   "with --depth-kind map); leave out (or repeat COLOR) when COLOR holds\n"
                   "the depth too (a multi-layer OpenEXR file)")
        ->type_name("FILE");
    addMaxPixelsOption(app);
}

// The value goes to image::setMaxPixels during parsing and not into the request, so
// renderCommandLine cannot write it back. The upper limit is 1 << 32 = 4294967296 pixels, a 65536
// x 65536 frame; the shift is done on an int64_t because a 32-bit int cannot hold the result.
void addMaxPixelsOption(CLI::App &app) {
    app.add_option_function<int64_t>(
           "--max-pixels", [](int64_t pixels) { image::setMaxPixels(pixels); },
           "the most pixels an input frame may have (default " +
               std::to_string(image::kDefaultMaxPixels) +
               ",\na 16384 x 16384 frame); a header that asks for more is refused\n"
               "before any memory is taken for its pixels")
        ->type_name("N")
        ->check(CLI::Range(int64_t(1), int64_t(1) << 32));
}

void addImageOptions(CLI::App &app, ImageOptions &options) {
    // type_name sets the word the help shows for the value and checks nothing: the names between
    // the bars are for the reader.
    app.add_option("--depth-kind", options.depthKind,
                   "what the depth pass holds: distance (from the camera, the\n"
                   "default), inverse (1/distance; 0 is infinitely far, the\n"
                   "default for depth.Z) or map (levels from black to white over\n"
                   "--depth-range, such as 8- or 16-bit depth maps)")
        ->type_name("distance|inverse|map");
    // expected(2) makes the option take two words, as in `--depth-range 1 50`. The check sees one
    // word at a time, so it cannot compare the near end with the far end.
    app.add_option("--depth-range", options.depthRange,
                   "a depth map's near and far ends as distances from the camera")
        ->type_name("NEAR FAR")
        ->expected(2)
        ->check(numberValue("a distance"));
    app.add_option("--depth-near", options.depthNear,
                   "which end of a depth map is near: white (default, as depth\n"
                   "maps come) or black")
        ->type_name("white|black");
    app.add_option("--colorspace", options.colorSpace,
                   "the color pass's color space in the OpenColorIO config: the\n"
                   "config's display transform turns it into the sRGB the filter\n"
                   "works in, and an .exr or .hdr result goes back to it")
        ->type_name("NAME")
        ->check(notEmpty("a color space name"));
    app.add_option("--ocio", options.ocioPath,
                   "the OpenColorIO config for --colorspace (default: $OCIO)")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    app.add_option("--quality", options.quality,
                   "quality of .jpg and .webp outputs, 1-100 (default: JPEG 95,\n"
                   "WebP lossless)")
        ->type_name("1-100")
        ->check(wholeNumber("a quality from 1 to 100"));
}

// The help lists the options in the order of these calls. renderCommandLine goes through the same
// groups in the same order, so an addition here should find its counterpart there.
void addFrameOptions(CLI::App &app, RenderRequest &r) {
    for (const FrameOption &option : SCENE_OPTIONS)
        declare(app, option, r);
    addBlurOptions(app, r.focusArea, r.blurAmount);
    addFrameTimingOptions(app, r.fields, r.startTime, r.endTime);
    for (const FrameOption &option : PASS_OPTIONS)
        declare(app, option, r);
    addImageOptions(app, r.image);
}

// The range is kept as text; the check asks for no more than a text that is not empty, and
// renderCommandLine hands the same text on unchanged.
void addFramesOption(CLI::App &app, RenderRequest &r) {
    app.add_option(FRAMES_OPTION, r.frames,
                   "render frames A-B (or one frame N); the paths hold the frame\n"
                   "number (see below), each frame's time comes from the\n"
                   "scene's frame rate: (frame - firstFrame) / frameRate")
        ->type_name("A-B")
        ->check(notEmpty("a frame number N or a range A-B"));
}

void addEngineOption(CLI::App &app, RenderRequest &r) {
    app.add_option(ENGINE_OPTION, r.engine,
                   "direct (default): the module's pixels computed by the tool itself,\n"
                   "from summed-area tables; module: the loaded module's own pass\n"
                   "through the host's calls, the reference (implied by --module)")
        ->type_name("direct|module");
}

void addRenderOptions(CLI::App &render, RenderRequest &r) {
    addInputArguments(render, r);
    render
        .add_option(OUTPUT_OPTION, r.outputPath,
                    "result, by its extension: .png (8-bit RGBA), .exr (half-float\n"
                    "RGBA, linear light, or the --colorspace's values), .tif/.tiff,\n"
                    ".dpx, .tga, .webp (8-bit RGBA), .jpg/.jpeg (8-bit RGB), .hdr\n"
                    "(linear RGB); - writes the PNG to standard output. A FIFO or\n"
                    "a device is written in place, a link is followed, a file replaced\n"
                    "keeps its permissions")
        ->required()
        ->type_name("FILE");
    addWriteOptions(render, r.force, r.noSync);
    addFrameOptions(render, r);
    render
        .add_option("--focus-map", r.focusMapPath,
                    "also write a picture of what the filter does to each pixel:\n"
                    "black stays sharp, grey levels show the box radius")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    render
        .add_option("--contact-sheet", r.contactSheetPath,
                    "also write input, depth, result and focus map side by side")
        ->type_name("FILE")
        ->check(notEmpty("a file name"));
    addFramesOption(render, r);
    // Must come before the option is declared: capture_default_str takes the value `r.jobs` has at
    // that moment for the help. It also replaces whatever the caller had put there.
    r.jobs = threadCount(0);
    render
        .add_option("-j,--jobs", r.jobs,
                    "threads to use in all (default: one per core); the direct engine\n"
                    "shares them among frames at once and each frame's reading,\n"
                    "filtering and writing (-j 1: one thread); the module renders that\n"
                    "many frames at once, each frame's share split into bands")
        ->type_name("N")
        ->capture_default_str()
        ->check(wholeNumber("a number of cores"));
    addEngineOption(render, r);
    render.add_flag("-q,--quiet", r.quiet, "no progress bar and no list of files written");
    render.add_flag("--skip-existing", r.skipExisting,
                    "leave out the frames whose outputs all exist (a resumed render)");
    addModuleOption(render, r.modulePath);
    render.footer(renderHelpFooter());
}

// Carries over what the frame is and where the result goes. The focus map, the contact sheet, the
// number of jobs, --quiet and --skip-existing are not written, so the line gives the same result
// file but not the same side outputs or way of running.
std::vector<std::string> renderCommandLine(const RenderRequest &r) {
    std::vector<std::string> words{"lensmist", "render", r.colorPath};
    // A depth path equal to the color path means the same as none, so it is dropped; otherwise it
    // must directly follow COLOR, as the arguments are told apart by position.
    if (!r.depthPath.empty() && r.depthPath != r.colorPath)
        words.push_back(r.depthPath);
    // Name and value become two separate words, so a path with spaces stays one word here. Quoting
    // is left to whoever joins the words for a shell.
    const auto add = [&words](const char *name, const std::string &value) {
        words.insert(words.end(), {name, value});
    };
    for (const FrameOption &option : SCENE_OPTIONS)
        if (const std::optional<std::string> value = valueText(option, r))
            add(option.name, *value);
    if (r.focusArea)
        add(FOCUS_AREA_OPTION, numberText(*r.focusArea));
    if (r.blurAmount)
        add(BLUR_OPTION, std::to_string(*r.blurAmount));
    // Unset writes neither flag. An explicit false must be written as --no-fields, or a scene that
    // asks for fields would get its way.
    if (r.fields)
        words.push_back(*r.fields ? FIELDS_OPTION : NO_FIELDS_OPTION);
    if (r.startTime)
        add(START_OPTION, numberText(*r.startTime));
    if (r.endTime)
        add(END_OPTION, numberText(*r.endTime));
    for (const FrameOption &option : PASS_OPTIONS)
        if (const std::optional<std::string> value = valueText(option, r))
            add(option.name, *value);
    const std::vector<std::string> image = imageOptionArguments(r.image);
    words.insert(words.end(), image.begin(), image.end());
    if (r.frames)
        add(FRAMES_OPTION, *r.frames);
    // Compared with a freshly made request, so the default engine is known in one place and a
    // change of it needs no edit here.
    if (r.engine != RenderRequest{}.engine)
        add(ENGINE_OPTION, r.engine);
    if (!r.modulePath.empty())
        add("--module", r.modulePath);
    if (r.force)
        words.push_back("--force");
    if (r.noSync)
        words.push_back("--no-sync");
    // Written as "-o" because OUTPUT_OPTION holds both names and is not a word that CLI11 would
    // accept. The path is empty for a request made without an output.
    if (!r.outputPath.empty())
        add("-o", r.outputPath);
    return words;
}

// Describes behavior that is carried out elsewhere (module lookup, frame patterns, times, name
// matching), so a change there has to be repeated in this text. The line breaks are part of the
// string.
std::string renderHelpFooter() {
    return std::string(
               "Module: --module FILE, else the environment variable LENSMIST_MODULE, else\n"
               "liblensmist.so beside the lensmist executable.\n"
               "Frame numbers in paths (with --frames): #### is the number zero-padded to\n"
               "the count of '#' (frame 7: 0007); %04d the same; %d the number alone; %4d\n"
               "padded with spaces to 4 characters; %% is a '%'.\n"
               "Times: without --start and --end the frame is at 0 seconds; --end alone\n"
               "(or --start alone) gives the frame one time, the same at its start and end.\n"
               "Names: --near and --far match the scene's object names regardless of letter\n"
               "case (Windows-1252 letters included), the first matching object wins.\n"
               "The progress bar shows on a terminal only. Ctrl-C stops the render through\n"
               "the module's progress monitor; the frames finished stay and no partial file\n"
               "is left. A second Ctrl-C stops the tool at once.\n") +
           EXIT_CODES_TEXT;
}

} // namespace cli
