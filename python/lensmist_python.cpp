// The Python module `lensmist`: the tool's render, image and settings
// commands for NumPy arrays and files, with the tool's own code behind them.
#include "array_images.h"
#include "module_location.h"
#include "python_errors.h"
#include "released_gil.h"

#include "cli/engine/parallel_rows.h"
#include "cli/render/frame_render.h"
#include "cli/scene/host_text.h"
#include "cli/image/formats_library.h"
#include "cli/image/image_io.h"
#include "cli/plan/frame_inputs.h"
#include "cli/plan/image_options.h"
#include "cli/plan/module_choice.h"
#include "cli/plan/option_values.h"
#include "cli/output/output_target.h"
#include "cli/plan/render_request.h"
#include "cli/scene/scene_file.h"
#include "cli/settings/settings_command.h"
#include "cli/plan/settings_reading.h"
#include "cli/base/tool_error.h"
#include "host/settings_streams.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace lensmist_python {

namespace {

// Takes the place of a file name when the scene comes from a dict: sceneOfDict puts it into its
// messages and hands it to the parser, and render stores it as the request's scenePath.
constexpr char SCENE_DICT[] = "the scene dict";

// The bare type name for messages: a list gives "list", and a NumPy array gives "ndarray" without
// its module, since __name__ holds no prefix.
std::string typeName(const py::handle &value) {
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// Python's bool is a subclass of int, so it has to be ruled out first, or True would pass as 1.
// The __float__ test lets in number types that derive from neither int nor float, such as
// numpy.float32.
bool isNumber(const py::handle &value) {
    return !py::isinstance<py::bool_>(value) &&
           (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
            py::hasattr(value, "__float__"));
}

// None gives nullopt, which keeps "not given" apart from a given 0. Everything else must pass
// isNumber before the cast, so the text "4" is refused with the argument's name in the message.
std::optional<double> optionalNumber(const py::object &value, const char *name) {
    if (value.is_none())
        return std::nullopt;
    if (!isNumber(value))
        throw ValueProblem(std::string(name) + " must be a number, not " + typeName(value));
    return value.cast<double>();
}

// Judges the value and not its type: 8 and 8.0 both give 8, while 8.5 is refused because its floor
// is 8.
std::optional<int> optionalWholeNumber(const py::object &value, const char *name) {
    if (value.is_none())
        return std::nullopt;
    // None has been dealt with above, so this either throws or returns a value, and the
    // dereferences below hold.
    const std::optional<double> number = optionalNumber(value, name);
    // Infinity equals its own floor, so it needs the finite test. The bound of 1e9 lies below
    // 2147483647, the largest 32-bit int, which keeps the cast below in range.
    if (!std::isfinite(*number) || std::floor(*number) != *number || std::fabs(*number) > 1e9)
        throw ValueProblem(std::string(name) + " must be a whole number, not " +
                           std::string(py::repr(value)));
    return static_cast<int>(*number);
}

// A value checked as the tool checks its option on the command line, by its
// text (the shortest that reads back as the same number).
void checkAsOption(const CLI::Validator &check, const std::string &text, const char *name) {
    // A CLI11 validator can rewrite the string it is given, so it works on a copy. It reports a
    // failure by returning a message; an empty one means the value passed.
    std::string given = text;
    const std::string error = check(given);
    if (!error.empty())
        throw ValueProblem(std::string(name) + ": " + error);
}

std::optional<double> focusAreaOf(const py::object &value) {
    const std::optional<double> area = optionalNumber(value, "focus_area");
    // Tests whether a value was given, not whether it is nonzero, so 0 is checked as well. An int
    // goes through a Python float first: 4 is checked as "4.0".
    if (area)
        checkAsOption(cli::focusAreaValue(), py::repr(py::float_(*area)), "focus_area");
    return area;
}

// The whole-number test comes first, so the tool's validator sees plain integer text: 8.0 turns
// into 8 and is checked as "8".
std::optional<int> blurOf(const py::object &value) {
    const std::optional<int> blur = optionalWholeNumber(value, "blur");
    if (blur)
        checkAsOption(cli::blurValue(), std::to_string(*blur), "blur");
    return blur;
}

// A str, or anything os.fspath takes (pathlib.Path).
std::string pathText(const py::object &value, const char *name) {
    if (py::isinstance<py::str>(value))
        return value.cast<std::string>();
    // Going through os.fspath keeps Python's own rules for path objects, including its error when
    // __fspath__ returns something that is neither str nor bytes.
    if (py::hasattr(value, "__fspath__")) {
        const py::object path = py::module_::import("os").attr("fspath")(value);
        // os.fspath may also return bytes. Such a path is not decoded here but falls through to
        // the error below.
        if (py::isinstance<py::str>(path))
            return path.cast<std::string>();
    }
    throw ValueProblem(std::string(name) + " must be a path (str or os.PathLike), not " +
                       typeName(value));
}

std::string optionalPath(const py::object &value, const char *name) {
    // Unlike in optionalText, None and a given empty str come out the same here, so a caller
    // cannot tell them apart.
    return value.is_none() ? std::string() : pathText(value, name);
}

// Converts nothing: a number or a bytes object is refused rather than turned into text. An empty
// str counts as given and is not nullopt.
std::optional<std::string> optionalText(const py::object &value, const char *name) {
    if (value.is_none())
        return std::nullopt;
    if (!py::isinstance<py::str>(value))
        throw ValueProblem(std::string(name) + " must be a str, not " + typeName(value));
    return value.cast<std::string>();
}

std::optional<bool> optionalFlag(const py::object &value, const char *name) {
    if (value.is_none())
        return std::nullopt;
    // Takes only Python's own True and False. The numbers 0 and 1 are refused, and None stays a
    // third state, which render uses for "as the scene says".
    if (!py::isinstance<py::bool_>(value))
        throw ValueProblem(std::string(name) + " must be True or False, not " +
                           std::string(py::repr(value)));
    return value.cast<bool>();
}

// One time, or a (start, end) pair.
void setTimes(cli::RenderRequest &request, const py::object &time) {
    // A single time sets both ends, so time=2 gives the interval from 2 to 2.
    if (isNumber(time)) {
        request.startTime = request.endTime = time.cast<double>();
        return;
    }
    // A str is a sequence as well, so without its own test "12" would be taken for a pair of
    // characters. The length is asked for last, because len raises on objects that have none.
    if (!py::isinstance<py::sequence>(time) || py::isinstance<py::str>(time) || py::len(time) != 2)
        throw ValueProblem("time must be a number or a (start, end) pair, not " +
                           std::string(py::repr(time)));
    const py::sequence pair = time.cast<py::sequence>();
    request.startTime = optionalNumber(pair[0], "time's start");
    request.endTime = optionalNumber(pair[1], "time's end");
    // optionalNumber lets None through as nullopt, so a pair such as (0, None) gets past the two
    // lines above and is stopped here.
    if (!request.startTime || !request.endTime)
        throw ValueProblem("time's start and end must be numbers");
}

// The scene dict as the text of a scene file.
cli::SceneDescription sceneOfDict(const py::dict &scene) {
    std::string text;
    try {
        // allow_nan=False makes dumps raise on NaN and the infinities. By default Python writes
        // them as NaN and Infinity, which are not JSON.
        text = py::module_::import("json")
                   .attr("dumps")(scene, py::arg("allow_nan") = false)
                   .cast<std::string>();
    } catch (const py::error_already_set &error) {
        // Whatever dumps raises ends up here, such as a TypeError for a value JSON cannot hold or
        // a ValueError for a dict that contains itself. Python's own message is kept in the
        // brackets.
        throw ValueProblem(std::string(SCENE_DICT) + ": not a scene file's structure (" +
                           std::string(py::str(error.value())) + ")");
    }
    try {
        // The dict takes the same path as a scene file from here on, so the parser's rules need no
        // second version for dicts. Its ToolError becomes a ValueProblem because the scene came as
        // an argument.
        return cli::parseSceneText(text, SCENE_DICT);
    } catch (const cli::ToolError &error) {
        throw ValueProblem(error.what());
    }
}

// The depth convention as the keywords give it, in the tool's options.
void setDepthOptions(cli::ImageOptions &options, const py::object &kind, const py::object &range,
                     const py::object &nearEnd) {
    // Only the type is checked here, not the word itself: the text goes on as given to
    // prepareImageConventions, which the callers run next.
    options.depthKind = optionalText(kind, "depth_kind").value_or("");
    options.depthNear = optionalText(nearEnd, "depth_near").value_or("");
    // Without a range, options.depthRange stays as ImageOptions set it up.
    if (range.is_none())
        return;
    // The length has to be known before the two items are read. A str is ruled out by name because
    // it counts as a sequence, so "19" would have the right length.
    if (!py::isinstance<py::sequence>(range) || py::isinstance<py::str>(range) ||
        py::len(range) != 2)
        throw ValueProblem("depth_range must be a (near, far) pair of distances, not " +
                           std::string(py::repr(range)));
    const py::sequence pair = range.cast<py::sequence>();
    options.depthRange = {*optionalNumber(pair[0], "depth_range's near"),
                          *optionalNumber(pair[1], "depth_range's far")};
}

void setColorOptions(cli::ImageOptions &options, const py::object &colorSpace,
                     const py::object &ocio) {
    // Shared by render, read_image and write_image, so the two keywords mean the same in each. The
    // color space must be a str, while the config may also be a path object.
    options.colorSpace = optionalText(colorSpace, "colorspace").value_or("");
    options.ocioPath = optionalPath(ocio, "ocio");
}

// A depth in memory holds distances, inverse distances or a map's levels as
// the convention says; integer levels are a map's only.
void checkDepthArray(const cli::image::DepthImage &depth,
                     const cli::ImageConventions &conventions) {
    // depthOfArray has already scaled integer levels to fractions, so a uint8 level of 128 arrives
    // as about 0.502. Taken for a distance, that would put the pixel half a unit away with no
    // error at all. Float samples pass for every kind.
    if (depth.integerSamples && conventions.depth.kind != cli::image::DepthKind::Map)
        throw ValueProblem("depth holds integer samples, no depth in scene units: for a depth "
                           "map give depth_kind=\"map\" and depth_range=(near, far), else give "
                           "float32 distances");
}

// render, read_settings and write_settings all choose their module through this function, so they
// share one default and one set of labels.
cli::ModuleChoice moduleChoice(const std::string &modulePath) {
    return cli::chooseModule(modulePath, "module=", defaultPluginModule(),
                             "the lensmist Python module");
}

py::array_t<uint8_t>
render(const py::object &color, const py::object &depth, const py::object &near,
       const py::object &far, const py::object &nearDepth, const py::object &farDepth,
       const py::object &scene, const py::object &time, const py::object &focusArea,
       const py::object &blur, const py::object &fields, const py::object &settings,
       const std::string &engine, const py::object &module, const py::object &depthKind,
       const py::object &depthRange, const py::object &depthNear, const py::object &colorSpace,
       const py::object &ocio) {
    // The keywords are read before the arrays, so a wrong one is reported before any pixel is
    // copied. These helpers touch Python objects and therefore need the GIL, which is still held.
    cli::RenderRequest request;
    request.nearName = optionalText(near, "near");
    request.farName = optionalText(far, "far");
    request.nearDepth = optionalNumber(nearDepth, "near_depth");
    request.farDepth = optionalNumber(farDepth, "far_depth");
    request.focusArea = focusAreaOf(focusArea);
    request.blurAmount = blurOf(blur);
    request.fields = optionalFlag(fields, "fields");
    request.settingsPath = optionalPath(settings, "settings");
    request.modulePath = optionalPath(module, "module");
    request.engine = engine;
    request.jobs = cli::threadCount(0);
    setTimes(request, time);
    setDepthOptions(request.image, depthKind, depthRange, depthNear);
    setColorOptions(request.image, colorSpace, ocio);
    // Has to follow the two setters, whose options it reads, and precede the arrays:
    // conventions.color decides how the color array is read, and conventions.depth which depth
    // samples are allowed.
    const cli::ImageConventions conventions = cli::prepareImageConventions(request.image);
    // Converted here, once: the frame's preparation sees the depth convention only.
    request.image.colorSpace.clear();
    request.image.ocioPath.clear();

    // Declared at this level because renderFrame gets a pointer to it, so it has to live until the
    // render is over.
    std::optional<cli::SceneDescription> sceneGiven;
    if (py::isinstance<py::dict>(scene)) {
        sceneGiven = sceneOfDict(scene.cast<py::dict>());
        request.scenePath = SCENE_DICT;
    } else {
        // Whatever is not a dict must be a path or None; a list, for example, ends in pathText's
        // error.
        request.scenePath = optionalPath(scene, "scene");
    }

    cli::FrameInputs inputs;
    // With a color space the array's own values are needed, so they are read as floats and the
    // display transform makes the bytes. Without one, colorOfArray applies the fixed sRGB rules.
    if (conventions.color) {
        const cli::image::FloatImage values = floatColorOfArray(color, "color");
        // values owns its pixels, so the transform needs no Python object. The GIL is given up for
        // this branch only, because depthOfArray below works on an array again.
        ReleasedGil released;
        inputs.color = conventions.color->toDisplay(values);
    } else {
        inputs.color = colorOfArray(color, "color");
    }
    inputs.depth = depthOfArray(depth, "depth");
    // Only possible after the conversion, which sets integerSamples, and done before the render so
    // that a wrong convention costs no pass.
    checkDepthArray(inputs.depth, conventions);
    const cli::ModuleChoice choice = moduleChoice(request.modulePath);

    // Lives outside the block so that the image and the warnings are still there when the GIL is
    // held again and Python objects can be made from them.
    cli::FrameRenderResult result;
    {
        // Ctrl-C is seen by the thread that waits for the module's pass: this one.
        ReleasedGil released;
        // inputs is moved away and must not be used afterwards. The lambda refers to released, so
        // it is valid only inside this block. The scene pointer is null unless a dict was given.
        result = cli::renderFrame(request, choice, sceneGiven ? &*sceneGiven : nullptr,
                                  std::move(inputs), [&] { return released.interrupted(); });
    }
    // Ctrl-C seen as the pass finished anyway.
    if (PyErr_Occurred() != nullptr)
        throw py::error_already_set();
    // Stands after the test for a pending Python error, since Python code should not be called
    // while one is set.
    warn(result.warnings);
    return arrayOfColor(std::move(result.image));
}

py::array_t<uint8_t> readImage(const py::object &path, const py::object &colorSpace,
                               const py::object &ocio) {
    // The path and the options come from Python objects, so they are turned into C++ values before
    // the block below gives up the GIL.
    const std::string file = pathText(path, "path");
    cli::ImageOptions options;
    setColorOptions(options, colorSpace, ocio);
    const cli::ImageConventions conventions = cli::prepareImageConventions(options);
    cli::image::RgbaImage image;
    {
        ReleasedGil released;
        // With a color space the file's values are read as floats and left to the transform;
        // otherwise readColor delivers the finished bytes. Both ways give the same struct, so the
        // array below is made alike.
        image = conventions.color ? conventions.color->toDisplay(cli::image::readColorFloat(file))
                                  : cli::image::readColor(file);
    }
    return arrayOfColor(std::move(image));
}

py::array_t<float> readDepth(const py::object &path, const py::object &channel,
                             const py::object &depthKind, const py::object &depthRange,
                             const py::object &depthNear) {
    const std::string file = pathText(path, "path");
    const std::string name = optionalText(channel, "channel").value_or("");
    cli::ImageOptions options;
    setDepthOptions(options, depthKind, depthRange, depthNear);
    const cli::ImageConventions conventions = cli::prepareImageConventions(options);
    cli::image::DepthImage depth;
    {
        ReleasedGil released;
        // The conventions go along to the reader, so the values come back already turned into
        // distances and need no further step here. This differs from render, where the array's
        // values are passed on together with the request's depth options.
        depth = cli::readDepthPass(file, name, conventions);
    }
    return arrayOfDepth(std::move(depth));
}

void writeImage(const py::object &path, const py::object &array, bool force,
                const py::object &colorSpace, const py::object &ocio) {
    const std::string file = pathText(path, "path");
    // Copies the pixels while the GIL is held, so another Python thread may change the array
    // during the write without affecting the file.
    const cli::image::RgbaImage image = colorOfArray(array, "array");
    cli::ImageOptions options;
    setColorOptions(options, colorSpace, ocio);
    const cli::ImageConventions conventions = cli::prepareImageConventions(options);
    // No Python object is used from here to the end of the function, so the release needs no block
    // of its own. Code added below must not touch path, array or the other arguments.
    ReleasedGil released;
    // Tested before the extension, so that "-" gets this message and not the one about formats.
    if (file == cli::STANDARD_OUTPUT)
        throw cli::ToolError(cli::EXIT_USAGE, "write_image writes files: name one, not \"-\"");
    if (cli::outputFormatOf(file) == cli::image::ImageFormat::Unknown)
        throw cli::ToolError(cli::EXIT_USAGE, file + ": the format follows the extension: " +
                                                  cli::image::formatsWritten());
    cli::OutputTarget target = cli::examineOutput(file, "path", force);
    // The two formats that store float values. For the others target.colorBack is not set here,
    // even when a color space was given.
    const bool floats = target.format == cli::image::ImageFormat::OpenExr ||
                        target.format == cli::image::ImageFormat::Hdr;
    if (floats && conventions.color) {
        // backProblem tells why the transform cannot be turned back, and an empty text means that
        // it can. The test comes before the output is prepared, so the refusal happens before any
        // image data is handed on.
        if (!conventions.color->backProblem().empty())
            throw cli::ToolError(cli::EXIT_USAGE, file + ": " + conventions.color->backProblem() +
                                                      "; write the image as an 8-bit format "
                                                      "instead");
        target.colorBack = conventions.color;
    }
    // target has to be complete by now, including colorBack. If preparing throws, commit is never
    // reached; keep the two apart and commit last.
    cli::PreparedOutput prepared(target, image);
    prepared.commit();
}

py::dict settingsDict(const cli::SettingsReading &reading) {
    // The keys near, far, focus_area and blur are those that writeSettings looks up, so the dict
    // can go straight back into write_settings. If one were renamed here alone, its value would be
    // dropped there without an error. version and form are not looked up: the text form has to be
    // asked for with text=True.
    const harness::FilterSettings &held = reading.held;
    py::dict settings;
    settings["version"] = held.version;
    settings["focus_area"] = held.focusArea;
    settings["blur"] = held.blurAmount;
    // pybind11 decodes a std::string as UTF-8 when it makes a str, so the names are converted
    // before they go into the dict.
    settings["near"] = cli::utf8Of(held.nearName);
    settings["far"] = cli::utf8Of(held.farName);
    settings["form"] = reading.contents.mode == IO_BINARY ? "binary" : "text";
    return settings;
}

py::dict readSettings(const py::object &path, const py::object &module) {
    const std::string file = pathText(path, "path");
    // Reads the module keyword and so belongs before the release; the block below uses only the
    // finished choice.
    const cli::ModuleChoice choice = moduleChoice(optionalPath(module, "module"));
    cli::SettingsReading reading;
    std::vector<std::string> warnings;
    {
        ReleasedGil released;
        reading = cli::readSettingsThroughModule(choice, file);
        // Here the warnings are only collected as text. Issuing them takes the GIL, so that waits
        // until the block has ended.
        warnings = cli::settingsWarnings(reading);
    }
    warn(warnings);
    return settingsDict(reading);
}

// A value from the keyword, else from the settings dict, else nothing.
py::object pick(const py::object &given, const py::object &settings, const char *key) {
    // Only None counts as not given, so blur=0 still wins over a blur of 5 in the dict. With no
    // dict either, the None in given is passed on and the optional helpers turn it into nullopt.
    if (!given.is_none() || settings.is_none())
        return given;
    const py::dict dict = settings.cast<py::dict>();
    // A missing key gives None instead of a KeyError, so a dict with only some of the keys will
    // do. Unknown keys are never looked at.
    return dict.contains(key) ? py::object(dict[key]) : py::none();
}

void writeSettings(const py::object &path, const py::object &settings, const py::object &near,
                   const py::object &far, const py::object &focusArea, const py::object &blur,
                   bool text, bool force, const py::object &module) {
    // pick casts settings to a dict without a message of its own, so the type is settled here,
    // before the first call.
    if (!settings.is_none() && !py::isinstance<py::dict>(settings))
        throw ValueProblem("settings must be a dict (as read_settings returns), not " +
                           typeName(settings));
    cli::SettingsWriteRequest request;
    request.path = pathText(path, "path");
    if (request.path == cli::STANDARD_OUTPUT)
        throw ValueProblem("write_settings writes files: name one, not \"-\"");
    request.text = text;
    request.force = force;
    // Values from the dict pass the same checks as the keywords and carry the same names in
    // messages, so a blur of 2.5 is refused from either source.
    request.nearName = optionalText(pick(near, settings, "near"), "near");
    request.farName = optionalText(pick(far, settings, "far"), "far");
    request.focusArea = focusAreaOf(pick(focusArea, settings, "focus_area"));
    request.blurAmount = blurOf(pick(blur, settings, "blur"));
    const cli::ModuleChoice choice = moduleChoice(optionalPath(module, "module"));
    // request and choice hold plain C++ values by now, so the module can run without the GIL until
    // the function returns.
    ReleasedGil released;
    cli::writeSettingsThroughModule(request, choice);
}

// Becomes lensmist.__doc__, the text that help(lensmist) opens with. The raw string keeps line
// breaks and quotes as typed, so the indentation here is what users see.
constexpr char MODULE_DOC[] = R"(The Lensmist depth-of-field filter for NumPy arrays.

Pixels whose depth lies between a near and a far focus depth stay sharp; every
other pixel gets the mean of a square box of its neighbours, whose radius grows
with the distance outside the focus range ("Depth of focus area") up to the
"Amount of blur". The results are those of `lensmist render`, byte for byte:
the same scene files, settings files, engines and image readers and writers.

    import lensmist
    color = lensmist.read_image("color.png")          # uint8 (H, W, 4)
    depth = lensmist.read_depth("depth.exr")          # float32 (H, W)
    result = lensmist.render(color, depth, near_depth=9, far_depth=13,
                             focus_area=4, blur=8)
    lensmist.write_image("result.png", result)

Errors are ValueError (a bad argument or value) and OSError (a file, scene,
settings or module problem), with the tool's messages. Results that may
surprise (no focus object, a focus object the scene does not hold, a focus
depth outside the depth pass) are reported as LensmistWarning.
)";

// pybind11 puts the generated signature above this text. The defaults named in it are plain prose:
// changing a py::arg default below does not change them here.
constexpr char RENDER_DOC[] =
    R"(The filtered frame, as uint8 (height, width, 4) sRGB bytes with alpha.

color: uint8 (height, width, 3 or 4), sRGB bytes as the module sees them, or
    float32 (height, width, 3 or 4), linear light, converted to sRGB bytes as
    the tool converts OpenEXR color. Without alpha, alpha is 255.
    With `colorspace`, the color's values in that color space (float32, or
    uint8 as fractions of 255), turned into sRGB bytes by the config's display
    transform as `lensmist render --colorspace` turns a file.
depth: float32 (height, width), the depth pass in scene units (NaN and inf
    are kept), or as `depth_kind` says; uint8 or uint16 levels of a depth map
    need depth_kind="map". Both arrays must be C-contiguous and of the same size.
near, far: the focus objects by name, objects of `scene`.
near_depth, far_depth: instead, a focus object placed that far in front of
    the scene's first camera (or of a camera at the origin).
scene: a scene file's path, or a dict of the same structure ("frameRate",
    "firstFrame", "render", "cameras", "objects").
time: the frame's time in seconds, or a (start, end) pair: the module takes
    the focus objects' depths as the mean of those at the two times.
focus_area: "Depth of focus area"; blur: "Amount of blur" (a whole number,
    the largest box radius in pixels). None: the settings file's value, else
    the module's default (0.0 and 3).
fields: True renders in fields (None: as the scene says).
settings: a settings file the host saved (binary or text form).
engine: "direct" (the module's rule without the module, on every core) or
    "module" (the loaded module through the host's protocol, in bands on
    every core); both give the same bytes.
module: the module file for engine="module"; default LENSMIST_MODULE, else
    the module installed (or built) with this Python module.
depth_kind: what the depth values are, as --depth-kind: "distance" (from the
    camera, the default), "inverse" (1/distance, 0 infinitely far) or "map"
    (levels from 0 to 1, or of uint8/uint16, spread over `depth_range`).
depth_range: a map's (near, far) distances, 0 <= near < far.
depth_near: which end of a map is near, "white" (the default) or "black".
    The module gets distances; warnings speak of the depth as given.
colorspace: the color's color space in the OpenColorIO config `ocio` (a
    path), else the config $OCIO names. None: the fixed sRGB rules above.

The work runs without the GIL; Ctrl-C stops a module pass at its next
progress step (KeyboardInterrupt).
)";

} // namespace

} // namespace lensmist_python

// The name has to match that of the extension file, since Python looks for an init function made
// from it. The body runs at import, and an exception in it makes the import fail.
PYBIND11_MODULE(lensmist, module) {
    using namespace lensmist_python;
    module.doc() = MODULE_DOC;
    module.attr("__version__") = LENSMIST_VERSION;
    // Done ahead of the definitions, as the functions below report bad arguments by throwing
    // ValueProblem.
    registerErrors(module);
    // Set up during the import, so the table is in place before a caller can read or write an
    // image.
    cli::image::useLinkedFormats(lensmistFormatsTable());

    // The py::arg entries are matched to render's parameters by position, not by name. Nearly all
    // of them are py::object, so two swapped entries would still compile and mix up the arguments.
    // time defaults to 0.0 because setTimes refuses None; elsewhere None means "not given".
    module.def("render", &render, RENDER_DOC, py::arg("color"), py::arg("depth"), py::kw_only(),
               py::arg("near") = py::none(), py::arg("far") = py::none(),
               py::arg("near_depth") = py::none(), py::arg("far_depth") = py::none(),
               py::arg("scene") = py::none(), py::arg("time") = 0.0,
               py::arg("focus_area") = py::none(), py::arg("blur") = py::none(),
               py::arg("fields") = py::none(), py::arg("settings") = py::none(),
               py::arg("engine") = "direct", py::arg("module") = py::none(),
               py::arg("depth_kind") = py::none(), py::arg("depth_range") = py::none(),
               py::arg("depth_near") = py::none(), py::arg("colorspace") = py::none(),
               py::arg("ocio") = py::none());

    // The entries after py::kw_only must be named by the caller, so read_image("a.png", "some
    // space") raises a TypeError. This leaves room to add or reorder keywords without breaking
    // calls.
    module.def("read_image", &readImage,
               "A color image as uint8 (height, width, 4) sRGB bytes, read as the tool reads "
               "color passes: PNG of any type and depth, or OpenEXR (R, G, B[, A], a "
               "*.Combined layer, or Y) converted from linear light, or any format "
               "OpenImageIO reads. With `colorspace` (and `ocio`, else $OCIO), the file's "
               "values in that color space turned into sRGB by the config's display transform, "
               "as `lensmist render --colorspace` reads color.",
               py::arg("path"), py::kw_only(), py::arg("colorspace") = py::none(),
               py::arg("ocio") = py::none());
    // channel stands before py::kw_only, so read_depth("depth.exr", "Z") works, while the three
    // depth keywords have to be named.
    module.def("read_depth", &readDepth,
               "A depth pass as float32 (height, width) distances, read as the tool reads it: "
               "`channel` when given, else Z, else a *.Depth.Z layer, Depth.Z, depth.Z "
               "(Nuke's 1/distance, turned into distances) or depth.z; OpenEXR, or a float "
               "file of any format OpenImageIO reads. `depth_kind`, `depth_range` and "
               "`depth_near` as for render: the values turned into distances as "
               "`lensmist render --depth-kind` turns them (a PNG or other integer depth map "
               "needs depth_kind=\"map\").",
               py::arg("path"), py::arg("channel") = py::none(), py::kw_only(),
               py::arg("depth_kind") = py::none(), py::arg("depth_range") = py::none(),
               py::arg("depth_near") = py::none());
    // force is a plain bool with a default, as there is no "not given" to tell apart; fields of
    // render takes any object because None has a meaning there.
    module.def("write_image", &writeImage,
               "Writes an image as `lensmist render` writes its result: the format by the "
               "extension (.png: 8-bit RGBA, exactly the bytes; .exr: half-float RGBA in linear "
               "light, alpha premultiplied), through a temporary file renamed over the target, "
               "a symbolic link followed, a read-only file refused unless force=True. `array` "
               "is uint8 or float32 (linear light), (height, width, 3 or 4). Every format "
               "`lensmist render -o` writes (.png, .exr, .tif, .jpg, .dpx, .tga, .hdr, .webp). "
               "With `colorspace` (and `ocio`, else $OCIO), .exr and .hdr hold the bytes turned "
               "back into that color space, as the tool writes a result read with --colorspace.",
               py::arg("path"), py::arg("array"), py::kw_only(), py::arg("force") = false,
               py::arg("colorspace") = py::none(), py::arg("ocio") = py::none());
    // Only module can be added to the path, and by name. The dict's keys listed in this text are
    // made in settingsDict, so the two have to be changed together.
    module.def("read_settings", &readSettings,
               "The settings block of a settings file (binary or text form) as the module's "
               "loadInstance reads it: a dict of version, focus_area, blur, near, far and the "
               "file's form. `module`: as for render(engine=\"module\").",
               py::arg("path"), py::kw_only(), py::arg("module") = py::none());
    // settings may be given by position, so write_settings("b", read_settings("a")) carries the
    // four values over. The keywords near, far, focus_area and blur default to None so that pick
    // can fall back to the dict.
    module.def("write_settings", &writeSettings,
               "Writes a settings block the host loads, made by the module's saveInstance from "
               "a new instance's defaults, then `settings` (a dict as read_settings returns), "
               "then the keywords given. text=True writes the text form, else the binary form "
               "(524 bytes). Written as `lensmist settings write` writes: a file that is no "
               "settings block, or one that would get the defaults only, is replaced only with "
               "force=True.",
               py::arg("path"), py::arg("settings") = py::none(), py::kw_only(),
               py::arg("near") = py::none(), py::arg("far") = py::none(),
               py::arg("focus_area") = py::none(), py::arg("blur") = py::none(),
               py::arg("text") = false, py::arg("force") = false, py::arg("module") = py::none());
}
