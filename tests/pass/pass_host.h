// A host with a scene, an activated handler and one filter instance, and the
// readings the pass tests take from a frame's call trace.
#ifndef LENSMIST_TESTS_PASS_PASS_HOST_H
#define LENSMIST_TESTS_PASS_PASS_HOST_H

#include "harness/filter_host.h"
#include "harness/frame_buffers.h"
#include "harness/host_services.h"
#include "harness/scene.h"
#include "instance/depth_blur_instance.h"

#include <memory>
#include <string>
#include <vector>

namespace pass_tests {

class PassHost {
public:
    explicit PassHost(bool withSceneInfo = true, bool withItemInfo = true);

    DepthBlurInstance &settings();
    void setNames(const std::string &nearName, const std::string &farName);
    void setBlur(double focusArea, int32_t blurAmount);

    // One pass over `frame` with this host's services.
    void run(harness::FrameBuffers &frame, ProgressMonitor *monitor = nullptr,
             double startTime = 0.0, double endTime = 0.0);

    harness::HostServices services;
    harness::Scene scene;

private:
    harness::FilterHost host_;
    std::unique_ptr<harness::FilterInstance> instance_;
};

using Trace = std::vector<harness::FrameBuffers::Call>;

// The byteLine calls made for each pixel between the row's fetches (or the
// previous pixel's putAlpha) and the pixel's putRGB, in pixel order.
struct PixelSamples {
    int32_t x;
    int32_t y;
    std::vector<int32_t> bufferCodes;
    std::vector<int32_t> rows;
};
std::vector<PixelSamples> samplesPerPixel(const Trace &trace);
const PixelSamples *samplesAt(const std::vector<PixelSamples> &all, int32_t x, int32_t y);

// Fills the color planes with one value per plane, alpha with `alpha`, depth with `depth`.
void fillFrame(harness::FrameBuffers &frame, uint8_t red, uint8_t green, uint8_t blue,
               uint8_t alpha, float depth);

} // namespace pass_tests

#endif
