// The preview's re-render latency at 1920x1080: from a change of the blur
// slider to the new frame, in the session and through the preview's HTTP
// server as the page asks for it (POST the change, GET the frame).
//
// Usage: preview_bench [CHANGES]   (default 10; median and worst are shown)
#include "cli/plan/frame_inputs.h"
#include "cli/preview/preview_server.h"
#include "cli/preview/preview_session.h"
#include "cli/scene/scene_file.h"
#include "harness/module_file.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string samples(const std::string &relative) {
    return std::string(LENSMIST_SAMPLES_DIR) + "/" + relative;
}

// The sample still scaled up by repeating pixels, depth and color alike.
cli::FrameInputs fullHdStill() {
    // The depth is indexed with the color's width below, so both images must have the same size.
    const cli::FrameInputs still =
        cli::readFrameInputs(samples("still/color.png"), samples("still/depth.exr"), "");
    cli::FrameInputs big;
    big.color.width = big.depth.width = 1920;
    big.color.height = big.depth.height = 1080;
    big.color.pixels.resize(1920u * 1080u * 4u);
    big.depth.depth.resize(1920u * 1080u);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            // Integer division after the multiplication picks the source pixel and stays within
            // the image: from a source 540 rows high, rows 0 and 1 both take row 0, and row 1079
            // takes row 539.
            const size_t from =
                static_cast<size_t>(y * still.color.height / 1080) * still.color.width +
                static_cast<size_t>(x * still.color.width / 1920);
            const size_t to = static_cast<size_t>(y) * 1920 + x;
            big.depth.depth[to] = still.depth.depth[from];
            std::copy_n(&still.color.pixels[from * 4], 4, &big.color.pixels[to * 4]);
        }
    return big;
}

struct Figures {
    double median, worst;
};

// Needs at least one value. For an even count it takes the upper of the two middle values, so ten
// timings give the sixth smallest rather than a mean.
Figures figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    // atoi gives 0 for text that is no number, and max raises that to 1, so the timing lists are
    // never empty when figures reads them.
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    cli::preview::PreviewSetup setup;
    setup.request.colorPath = samples("still/color.png");
    setup.request.depthPath = samples("still/depth.exr");
    setup.request.scenePath = samples("still/scene.json");
    setup.scene = cli::loadSceneFile(setup.request.scenePath);
    cli::FrameJob still;
    still.label = "the frame";
    setup.frames = {still};
    setup.module = std::make_unique<cli::LoadedModule>(
        cli::ModuleChoice{harness::defaultModulePath(), cli::ModuleChoice::Source::Option});
    const cli::FrameInputs inputs = fullHdStill();
    // The enlarged still is served from memory, so a read costs a copy and no decoding. The lambda
    // holds a reference, so inputs is declared before the session and outlives it.
    setup.readFrame = [&inputs](const cli::FrameJob &) { return inputs; };
    cli::preview::PreviewSession session(std::move(setup));
    // session.run() occupies a thread of its own while this one plays the user, changing controls
    // and asking for frames.
    std::thread runner([&session] { session.run(); });
    // Controls are set only once the panel is open; after ten seconds without it the benchmark
    // gives up.
    if (!session.panelUser().waitOpen(0, std::chrono::seconds(10))) {
        std::fprintf(stderr, "preview_bench: the options panel did not open\n");
        return 1;
    }
    session.focusAt(900, 720, false); // the Monkey, scaled
    session.setControl(3, 4.0);

    std::vector<double> direct;
    for (int i = 0; i < changes; ++i) {
        const auto start = Clock::now();
        // Values go 10, 9, down to 1 and then 10 again, so successive changes within the loop
        // always differ and none repeats the frame before it.
        session.setControl(4, 10 - i % 10);
        const auto frame = session.previewFrame(session.current());
        // Taken before the check below, so only the change and the frame request are timed.
        direct.push_back(since(start));
        if (frame->pixels.empty())
            return 1;
    }

    const std::string token = cli::preview::randomToken();
    cli::preview::PreviewServer server(session, token);
    // The port to connect to is known only from this return value, so binding comes before the
    // client is made.
    const int port = server.bind(0);
    server.start();
    httplib::Client client("127.0.0.1", port);
    // Sent with each request; it must carry the same token the server was constructed with.
    client.set_default_headers({{"X-Lensmist-Token", token}});
    client.set_read_timeout(60);
    std::vector<double> http;
    for (int i = 0; i < changes; ++i) {
        const auto start = Clock::now();
        // Building the body falls inside the timed span. For i = 3 it is {"number":4,"value":7}.
        const std::string body = "{\"number\":4,\"value\":" + std::to_string(10 - i % 10) + "}";
        const auto changed = client.Post("/api/control", body, "application/json");
        const auto frame = client.Get("/api/frame?view=result");
        // A result without a response tests false, so that test must come before reading status.
        // Both requests are sent before either is checked.
        if (!changed || changed->status != 200 || !frame || frame->status != 200) {
            std::fprintf(stderr, "preview_bench: the server did not answer\n");
            return 1;
        }
        http.push_back(since(start));
    }
    // The server goes first, while the session it was given is still running. join waits for
    // session.run() to return, so stop() has to precede it.
    server.stop();
    session.stop();
    runner.join();

    const Figures d = figures(direct), h = figures(http);
    std::printf("preview re-render at 1920x1080, %d changes of the blur slider\n", changes);
    std::printf("  direct engine in the session: median %7.1f ms, worst %7.1f ms\n", d.median,
                d.worst);
    // The target is only printed for comparison; slower figures still exit with 0.
    std::printf("  change and frame over HTTP:   median %7.1f ms, worst %7.1f ms (target 150)\n",
                h.median, h.worst);
    return 0;
}
