// The module engine: the loaded module's own pass on one frame, split into
// horizontal bands that run at once, each on its own instance and host. A band
// is handed a sub-frame of its rows and every row its boxes can reach, so the
// rows it keeps are those of one whole-frame pass.
#ifndef LENSMIST_CLI_ENGINE_MODULE_ENGINE_H
#define LENSMIST_CLI_ENGINE_MODULE_ENGINE_H

#include "cli/image/image_io.h"
#include "cli/scene/scene_file.h"
#include "harness/filter_host.h"
#include "harness/scene.h"
#include "harness/settings_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace cli {

// The rows of one band: it keeps [keepBegin, keepEnd) of the sub-frame
// [top, bottom) it is given.
struct Band {
    int top, keepBegin, keepEnd, bottom;
};

// `bands` (at least 1) bands over `height` rows, none empty unless the frame
// is; the sub-frames reach `blurAmount` rows (twice that with fields) beyond
// each band, clipped to the frame.
std::vector<Band> planBands(int height, int bands, int32_t blurAmount, bool fields);

// The same over the frame's rows, whose costs are `rowCost`: each band's kept
// rows cost about the same, so that no band runs long after the others.
std::vector<Band> planBands(const std::vector<uint64_t> &rowCost, int bands, int32_t blurAmount,
                            bool fields);

// What a pass reports while it runs, from the thread that called render.
struct PassObserver {
    // Once, before the pass: the samples it will fetch, and the seconds it
    // is expected to take (negative when not estimated).
    std::function<void(uint64_t totalFetches, double expectedSeconds)> started;
    // Samples fetched so far, a few times a second.
    std::function<void(uint64_t fetchesDone)> progressed;
    // Asked at every progress step of every band; true stops the pass.
    std::function<bool()> shouldStop;
};

struct ModulePassResult {
    cli::image::RgbaImage image; // the frame's result; empty when stopped
    bool stopped = false;
    uint64_t fetches = 0;
};

class ModuleEngine {
public:
    // Activates the handler and creates one instance per band, on this thread.
    // Throws HostError when the module does not give working instances.
    ModuleEngine(const harness::ModuleFile &module, const SceneDescription &scene,
                 const harness::FilterSettings &settings, int bands);
    ~ModuleEngine();
    ModuleEngine(const ModuleEngine &) = delete;
    ModuleEngine &operator=(const ModuleEngine &) = delete;

    int bands() const { return static_cast<int>(units_.size()); }
    const harness::FilterSettings &heldSettings() const { return held_; }
    // The services of the first band's host, which offer the scene.
    harness::HostServices &services();

    // Runs the module on the frame, all bands at once. Throws HostError when
    // the module misbehaves (a request outside the frame).
    ModulePassResult render(const cli::image::RgbaImage &color, const cli::image::DepthImage &depth,
                            double startTime, double endTime, const PassObserver &observer);

    // Nanoseconds the module takes per sample on this machine, measured once
    // on a small frame of its own.
    double nanosecondsPerFetch();

private:
    struct Unit;
    std::vector<std::unique_ptr<Unit>> units_;
    harness::FilterSettings held_;
    bool fields_ = false;
    double nanosecondsPerFetch_ = -1.0;
};

} // namespace cli

#endif
