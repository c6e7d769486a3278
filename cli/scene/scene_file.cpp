/*
 * Turns a JSON scene file into a SceneDescription and that into a harness scene. Field wraps each
 * JSON value together with its path, so every reader below can check a type and report the exact
 * place in one step. parseSceneText reads the frame rate and first frame ahead of the items,
 * because keys given by frame number are converted to seconds while they are read. Between parsing
 * and buildScene a description can still be extended, as addDepthObject does.
 */
#include "cli/scene/scene_file.h"

#include "cli/base/stream_wait.h"
#include "cli/base/tool_error.h"
#include "cli/scene/host_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>

namespace cli {

namespace {

using nlohmann::json;

// Reads one JSON value, naming its place (e.g. objects[2].keys[0].time) in errors.
class Field {
public:
    // The value and the source name are held by reference, so the JSON document and the source
    // string must outlive the Field and those made from it. The path is its own copy.
    Field(const json &value, std::string path, const std::string &source)
        : value_(value), path_(std::move(path)), source_(source) {}

    // The root has an empty path, so its errors show just the source and the message.
    [[noreturn]] void fail(const std::string &what) const {
        throw ToolError(EXIT_INPUT, source_ + ": " + (path_.empty() ? "" : path_ + ": ") + what);
    }

    const json &value() const { return value_; }

    bool has(const char *key) const { return value_.contains(key); }

    // The path grows with each step down: "objects", then "objects[2]", then "objects[2].name".
    Field member(const char *key) const {
        if (!value_.contains(key))
            fail(std::string("missing \"") + key + "\"");
        return Field(value_.at(key), childPath(key), source_);
    }

    Field element(size_t index) const {
        return Field(value_.at(index), path_ + "[" + std::to_string(index) + "]", source_);
    }

    // Unknown fields are errors, so a misspelt optional field is reported instead of being
    // silently left at its default.
    void requireObject(std::initializer_list<const char *> allowed) const {
        if (!value_.is_object())
            fail("expected an object { ... }");
        for (auto it = value_.begin(); it != value_.end(); ++it)
            if (std::none_of(allowed.begin(), allowed.end(),
                             [&](const char *key) { return it.key() == key; }))
                fail("unknown field \"" + it.key() + "\"");
    }

    size_t arraySize() const {
        if (!value_.is_array())
            fail("expected an array [ ... ]");
        return value_.size();
    }

    double number() const {
        if (!value_.is_number())
            fail("expected a number");
        return value_.get<double>();
    }

    // Goes by how the number is written: 24 is accepted, but 24.0 is a floating-point value in
    // JSON terms and is refused.
    int integer() const {
        if (!value_.is_number_integer())
            fail("expected a whole number");
        const auto v = value_.get<int64_t>();
        if (v < -1000000000 || v > 1000000000)
            fail("the number is out of range");
        return static_cast<int>(v);
    }

    bool boolean() const {
        if (!value_.is_boolean())
            fail("expected true or false");
        return value_.get<bool>();
    }

    std::string text() const {
        if (!value_.is_string())
            fail("expected a text in double quotes");
        return value_.get<std::string>();
    }

private:
    std::string childPath(const char *key) const {
        return path_.empty() ? std::string(key) : path_ + "." + key;
    }

    const json &value_;
    std::string path_;
    const std::string &source_;
};

// Sets only the coordinates; the key's time is left to the caller.
void readPosition(const Field &field, harness::PositionKey &key) {
    if (field.arraySize() != 3)
        field.fail("expected three numbers [x, y, z]");
    key.x = field.element(0).number();
    key.y = field.element(1).number();
    key.z = field.element(2).number();
}

SceneItemDescription readItem(const Field &field, const SceneDescription &scene) {
    field.requireObject({"name", "position", "keys"});
    SceneItemDescription item;
    const Field name = field.member("name");
    const std::string text = name.text();
    if (text.empty())
        name.fail("a name must not be empty");
    std::string bad;
    const std::optional<std::string> hostName = hostTextOf(text, &bad);
    if (!hostName)
        name.fail("the name \"" + text + "\" holds " + bad +
                  ", which the host's 8-bit names (Windows-1252) cannot hold");
    item.name = *hostName;
    // The two are equal when both are given and when neither is, so this one test demands exactly
    // one.
    if (field.has("position") == field.has("keys"))
        field.fail("give either \"position\" or \"keys\"");

    // A fixed position is stored as a single key at time 0, so later code handles only lists of
    // keys.
    if (field.has("position")) {
        harness::PositionKey key{0.0, 0.0, 0.0, 0.0};
        readPosition(field.member("position"), key);
        item.keys.push_back(key);
        return item;
    }

    const Field keys = field.member("keys");
    const size_t count = keys.arraySize();
    if (count == 0)
        keys.fail("needs at least one key");
    for (size_t i = 0; i < count; ++i) {
        const Field entry = keys.element(i);
        entry.requireObject({"time", "frame", "position"});
        if (entry.has("time") == entry.has("frame"))
            entry.fail("give either \"time\" (seconds) or \"frame\"");
        harness::PositionKey key{};
        // Frame numbers become seconds here, so the two ways of giving a time can be mixed within
        // one list.
        key.time = entry.has("time") ? entry.member("time").number()
                                     : scene.frameTime(entry.member("frame").integer());
        readPosition(entry.member("position"), key);
        item.keys.push_back(key);
    }
    // Keys may be listed in any order in the file. Sorting also brings equal times next to each
    // other, which the duplicate check below relies on.
    std::stable_sort(item.keys.begin(), item.keys.end(),
                     [](const auto &a, const auto &b) { return a.time < b.time; });
    // At 24 frames a second with first frame 0, a key at "time": 1 and one at "frame": 24 both
    // land on 1 second and are refused, since the item would have two positions at once.
    for (size_t i = 1; i < item.keys.size(); ++i)
        if (item.keys[i].time == item.keys[i - 1].time) {
            std::ostringstream time;
            time << item.keys[i].time;
            keys.fail("two keys at the time " + time.str());
        }
    return item;
}

std::vector<SceneItemDescription> readItems(const Field &root, const char *key,
                                            const SceneDescription &scene) {
    // A list that is absent gives no items and is no error.
    std::vector<SceneItemDescription> items;
    if (!root.has(key))
        return items;
    const Field list = root.member(key);
    // Caught ahead of arraySize so that a lone item written without brackets gets a message
    // showing the right form.
    if (list.value().is_object())
        list.fail(std::string("\"") + key + "\" is a list: write \"" + key +
                  "\": [ { \"name\": ..., \"position\": [x, y, z] } ]");
    const size_t count = list.arraySize();
    for (size_t i = 0; i < count; ++i)
        items.push_back(readItem(list.element(i), scene));
    return items;
}

// nlohmann's messages start with "[json.exception.parse_error.101] ".
std::string plainParseMessage(const char *what) {
    // Only the prefix up to the first "] " goes; a message that does not start with a bracket is
    // returned whole.
    std::string message = what;
    if (!message.empty() && message.front() == '[') {
        const size_t end = message.find("] ");
        if (end != std::string::npos)
            message.erase(0, end + 2);
    }
    return message;
}

} // namespace

// With first frame 1 and 24 frames a second, frame 25 is (25 - 1) / 24 = 1 second, and frames
// before the first get negative times. Two numbers that passed Field::integer differ by at most
// 2,000,000,000, which fits a 32-bit int.
double SceneDescription::frameTime(int frame) const {
    return static_cast<double>(frame - firstFrame) / frameRate;
}

SceneDescription parseSceneText(const std::string &text, const std::string &source) {
    json document;
    try {
        document = json::parse(text, nullptr, true, true);
    } catch (const json::exception &error) { // a syntax error, or a number out of range
        throw ToolError(EXIT_INPUT, source + ": " + plainParseMessage(error.what()));
    }

    SceneDescription scene;
    scene.source = source;
    const Field root(document, "", source);
    // Must come before requireObject, which would refuse the singular names too but without
    // showing the list form.
    for (const char *single : {"camera", "object"})
        if (root.value().is_object() && root.has(single))
            root.fail(std::string("unknown field \"") + single + "\": \"" + single +
                      "s\" is a list, even of one: write \"" + single +
                      "s\": [ { \"name\": ..., \"position\": [x, y, z] } ]");
    root.requireObject({"frameRate", "firstFrame", "render", "cameras", "objects"});
    if (root.has("frameRate")) {
        scene.frameRate = root.member("frameRate").number();
        // frameTime divides by this value, so 0 has to be refused before any item is read.
        if (!(scene.frameRate > 0.0))
            root.member("frameRate").fail("must be more than 0");
    }
    if (root.has("firstFrame"))
        scene.firstFrame = root.member("firstFrame").integer();
    if (root.has("render")) {
        const Field render = root.member("render");
        render.requireObject({"fields"});
        if (render.has("fields"))
            scene.fields = render.member("fields").boolean();
    }
    // Both calls use the frame rate and first frame already stored in `scene`; reading the items
    // earlier would time their frame keys by the defaults.
    scene.cameras = readItems(root, "cameras", scene);
    scene.objects = readItems(root, "objects", scene);
    return scene;
}

SceneDescription loadSceneFile(const std::string &path) {
    const StreamWait wait(path);
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ToolError(EXIT_INPUT, "cannot open the scene file " + path);
    std::ostringstream text;
    // An empty file leaves an empty text, which the parser then reports as a syntax error.
    text << file.rdbuf();
    if (file.bad())
        throw ToolError(EXIT_INPUT, "cannot read the scene file " + path);
    return parseSceneText(text.str(), path);
}

// Used by both the render worker and the focus probe, so names and depths are looked up in a scene
// built the same way as the one rendered.
void buildScene(const SceneDescription &description, harness::Scene &scene) {
    for (const SceneItemDescription &camera : description.cameras)
        scene.addCamera(camera.name, camera.keys);
    for (const SceneItemDescription &object : description.objects)
        scene.addObject(object.name, object.keys);
    scene.setFieldRendering(description.fields);
}

// Keeps the object at a constant distance along z from the first camera by copying all its keys
// and shifting them. Camera keys at z -100 and 50 with a depth of 300 give the object z 200 and
// 350 at the same times. Without a camera, one key is placed as if the camera stood at the origin.
void addDepthObject(SceneDescription &scene, const std::string &name, double depth) {
    SceneItemDescription object{name, {}};
    if (scene.cameras.empty()) {
        object.keys.push_back({0.0, 0.0, 0.0, depth});
    } else {
        object.keys = scene.cameras.front().keys;
        for (harness::PositionKey &key : object.keys)
            key.z += depth;
    }
    // Put at the front, so buildScene adds it before the objects already in the description; of
    // two calls, the later one's object comes first.
    scene.objects.insert(scene.objects.begin(), std::move(object));
}

} // namespace cli
