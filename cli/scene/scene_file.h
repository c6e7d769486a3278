// Scene files: the cameras and objects a frame was rendered with, their
// positions at key times, the frame rate and the render options, read from JSON.
#ifndef LENSMIST_CLI_SCENE_SCENE_FILE_H
#define LENSMIST_CLI_SCENE_SCENE_FILE_H

#include "harness/scene.h"

#include <string>
#include <vector>

namespace cli {

struct SceneItemDescription {
    std::string name;                       // the host's 8-bit text (Windows-1252)
    std::vector<harness::PositionKey> keys; // sorted by time, at least one
};

struct SceneDescription {
    std::string source; // the file it came from, for messages; empty for none
    double frameRate = 24.0;
    int firstFrame = 1; // the frame shown at time 0
    bool fields = false;
    std::vector<SceneItemDescription> cameras;
    std::vector<SceneItemDescription> objects;

    // Time of a frame: (frame - firstFrame) / frameRate.
    double frameTime(int frame) const;
};

// Throws ToolError (input) naming the file and the line or field at fault.
SceneDescription loadSceneFile(const std::string &path);
SceneDescription parseSceneText(const std::string &text, const std::string &source);

// Adds an object `depth` in front of the scene's first camera, along +Z, ahead
// of the scene's own objects so that the module's search by name finds it first.
void addDepthObject(SceneDescription &scene, const std::string &name, double depth);

// A harness scene holding the description's items in order and its field
// rendering; the frame rate stays with the description, which times the frames.
void buildScene(const SceneDescription &description, harness::Scene &scene);

} // namespace cli

#endif
