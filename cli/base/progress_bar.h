// The progress bar of a render: fed by the module's progress protocol (the
// announced steps of each frame and each step it reports), it shows how much
// of all frames is done, the frames finished and an estimate of the time left.
// Draws only when enabled (a terminal, not --quiet). Safe from several threads.
#ifndef LENSMIST_CLI_BASE_PROGRESS_BAR_H
#define LENSMIST_CLI_BASE_PROGRESS_BAR_H

#include "cli/base/console.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

class ProgressBar {
public:
    ProgressBar(Console &console, int frameCount, int slots, bool enabled);

    // `slot` is the worker; each works on one frame at a time.
    void frameStarted(int slot, int frameHeight);
    // The share of the frame's work done, 0 to 1 (samples fetched of those due).
    void frameFraction(int slot, double fraction);
    void frameFinished(int slot);
    // Removes the bar.
    void finish();

    // The bar's text for `done` (0 to 1) of the work, e.g.
    // "[=====>    ]  52%  frames 6/12  0:04 left".
    static std::string formatLine(double done, int framesDone, int frameCount, int rowsDone,
                                  int rowsTotal, double secondsLeft, int width);

private:
    struct Slot {
        bool busy = false;
        double fraction = 0.0;
        int height = 0;
    };
    void redraw(bool force);

    Console &console_;
    const int frameCount_;
    const bool enabled_;
    std::mutex mutex_;
    std::vector<Slot> slots_;
    int framesDone_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace cli

#endif
