/*
 * Sets up a host with a scene and one filter instance, runs frames through it, and turns the
 * recorded buffer calls into samples per pixel. A test changes the instance's settings directly
 * between frames, calls run, and then hands the frame's trace to samplesPerPixel and looks up
 * single pixels with samplesAt.
 */
#include "pass_host.h"

#include "support/test_module.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace pass_tests {

PassHost::PassHost(bool withSceneInfo, bool withItemInfo)
    : host_(testing_support::moduleUnderTest(), services) {
    // The services are attached before the instance is created, so they are already available to
    // its creation.
    scene.attachTo(services, withSceneInfo, withItemInfo);
    host_.requireHandler();
    instance_ = std::make_unique<harness::FilterInstance>(host_.createInstance());
}

DepthBlurInstance &PassHost::settings() {
    return *static_cast<DepthBlurInstance *>(instance_->get());
}

void PassHost::setNames(const std::string &nearName, const std::string &farName) {
    // A name must be shorter than the field so that a terminating zero remains. Both are checked
    // before anything is written, so a throw leaves the old names intact.
    if (nearName.size() >= NAME_FIELD_SIZE || farName.size() >= NAME_FIELD_SIZE)
        throw std::invalid_argument("name too long for a name field");
    // Clearing the whole field removes the tail of a longer earlier name.
    std::memset(settings().nearName, 0, NAME_FIELD_SIZE);
    std::memset(settings().farName, 0, NAME_FIELD_SIZE);
    std::memcpy(settings().nearName, nearName.data(), nearName.size());
    std::memcpy(settings().farName, farName.data(), farName.size());
}

void PassHost::setBlur(double focusArea, int32_t blurAmount) {
    settings().focusArea = focusArea;
    settings().blurAmount = blurAmount;
}

void PassHost::run(harness::FrameBuffers &frame, ProgressMonitor *monitor, double startTime,
                   double endTime) {
    host_.processFrame(instance_->get(), frame, startTime, endTime, monitor);
}

// Fetches are collected until a PutRGB names the pixel they were for. A pixel written without any
// fetches since the last reset gets an entry with empty lists.
std::vector<PixelSamples> samplesPerPixel(const Trace &trace) {
    using Kind = harness::FrameBuffers::CallKind;
    std::vector<PixelSamples> pixels;
    PixelSamples pending{};
    for (const auto &call : trace) {
        switch (call.kind) {
        case Kind::FloatLine: // ends the row's fetches, which are not samples
        case Kind::PutAlpha:
            // The alpha write also separates pixels: without this reset the next one would inherit
            // these samples.
            pending = {};
            break;
        case Kind::ByteLine:
            pending.bufferCodes.push_back(call.a);
            pending.rows.push_back(call.b);
            break;
        case Kind::PutRGB:
            pending.x = call.a;
            pending.y = call.b;
            pixels.push_back(pending);
            break;
        }
    }
    return pixels;
}

// Returns the first match, or null when the pixel has no entry. The pointer refers into the
// vector, so it is valid only while that vector lives unchanged.
const PixelSamples *samplesAt(const std::vector<PixelSamples> &all, int32_t x, int32_t y) {
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const PixelSamples &p) { return p.x == x && p.y == y; });
    return found == all.end() ? nullptr : &*found;
}

void fillFrame(harness::FrameBuffers &frame, uint8_t red, uint8_t green, uint8_t blue,
               uint8_t alpha, float depth) {
    std::fill(frame.input(BUF_RED).begin(), frame.input(BUF_RED).end(), red);
    std::fill(frame.input(BUF_GREEN).begin(), frame.input(BUF_GREEN).end(), green);
    std::fill(frame.input(BUF_BLUE).begin(), frame.input(BUF_BLUE).end(), blue);
    std::fill(frame.input(BUF_ALPHA).begin(), frame.input(BUF_ALPHA).end(), alpha);
    std::fill(frame.depth().begin(), frame.depth().end(), depth);
}

} // namespace pass_tests
