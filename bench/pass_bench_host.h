// The host both pass benchmarks drive: a 640x480 frame whose every pixel is
// out of focus, the module's instance without focus objects and with focus
// area 0, and a minimal loop that makes exactly the same host calls.
#ifndef LENSMIST_BENCH_PASS_BENCH_HOST_H
#define LENSMIST_BENCH_PASS_BENCH_HOST_H

#include "minimal_pass.h"

#include "harness/filter_host.h"
#include "harness/frame_buffers.h"
#include "harness/host_services.h"
#include "harness/module_file.h"
#include "harness/scene.h"
#include "instance/depth_blur_instance.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t RADII[] = {3, 10};

// One host, one instance without focus objects and with focus area 0: every
// pixel of depth -1 lies in front of the near depth and takes the full radius.
class BenchHost {
public:
    explicit BenchHost(int32_t width = WIDTH, int32_t height = HEIGHT)
        : module_(harness::defaultModulePath()), host_(module_, services_), frame_(width, height) {
        scene_.attachTo(services_);
        host_.requireHandler();
        instance_ = std::make_unique<harness::FilterInstance>(host_.createInstance());
        settings().focusArea = 0.0;
        uint32_t state = 12345;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                frame_.setPixel(x, y, static_cast<uint8_t>(state >> 24),
                                static_cast<uint8_t>(state >> 16), static_cast<uint8_t>(state >> 8),
                                255, -1.0f);
            }
    }

    DepthBlurInstance &settings() { return *static_cast<DepthBlurInstance *>(instance_->get()); }
    harness::FrameBuffers &frame() { return frame_; }

    // Both loops see the one access record at the same address, so that they
    // differ in nothing but their own code.
    void runModule(int32_t radius, ProgressMonitor *monitor) {
        settings().blurAmount = radius;
        run(monitor, [&] { host_.handler().processFrame(instance_->get(), &access_); });
    }

    void runMinimal(int32_t radius, ProgressMonitor *monitor) {
        run(monitor,
            [&] { minimalPass(access_, harness::HostServices::lookupFunction(), radius); });
    }

    const std::vector<std::string> &log() const { return services_.log().entries(); }

private:
    template <typename Pass> void run(ProgressMonitor *monitor, Pass pass) {
        services_.log().clear();
        harness::ScopedCurrentHost host(services_);
        harness::ScopedCurrentFrame current(frame_);
        access_ = frame_.access(0.0, 0.0, monitor);
        pass();
    }

    harness::ModuleFile module_;
    harness::HostServices services_;
    harness::Scene scene_;
    harness::FilterHost host_;
    std::unique_ptr<harness::FilterInstance> instance_;
    harness::FrameBuffers frame_;
    FrameBufferAccess access_{};
};

// The one host of the benchmark's frame size.
BenchHost &benchHost();

// Whether the minimal loop makes the module's host calls exactly: every frame
// call in order on a small frame, and the same counts on the benchmark's
// frame. Prints what differs.
bool minimalMatchesModule();

// The samples the module fetches for one frame at this radius.
uint64_t samplesPerFrame(int32_t radius);

} // namespace bench

#endif
