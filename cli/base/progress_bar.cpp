/*
 * Keeps one slot of state per worker and sums the slots with the count of finished frames into one
 * line for the console. Each update changes its slot under mutex_ and then calls redraw(), which
 * drops updates that come too soon after the last drawing unless forced. formatLine() uses no
 * state of the bar.
 */
#include "cli/base/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {

namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(100);

// Falls back to 80 columns when stderr is no terminal or reports fewer than 20.
int terminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20)
        return size.ws_col;
    return 80;
}

std::string clockText(double seconds) {
    // Rounded to whole seconds, negatives as 0: 75.4 gives 1:15 and 3725 gives 1:02:05.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

} // namespace

// lastDraw_ starts one interval in the past, so the first update draws at once; it is computed
// from start_, which must stay declared before it.
ProgressBar::ProgressBar(Console &console, int frameCount, int slots, bool enabled)
    : console_(console), frameCount_(frameCount), enabled_(enabled),
      slots_(static_cast<size_t>(std::max(slots, 1))), start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - REDRAW_INTERVAL) {}

void ProgressBar::frameStarted(int slot, int frameHeight) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot] = Slot{true, 0.0, frameHeight};
    redraw(false);
}

void ProgressBar::frameFraction(int slot, double fraction) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[slot].fraction = std::clamp(fraction, 0.0, 1.0);
    redraw(false);
}

void ProgressBar::frameFinished(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing the slot and raising the count under one lock keeps the frame from being counted
    // twice or not at all in a redraw.
    slots_[slot] = Slot{};
    ++framesDone_;
    redraw(true);
}

void ProgressBar::finish() {
    if (enabled_)
        console_.setProgressLine("");
}

// The caller holds mutex_.
void ProgressBar::redraw(bool force) {
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < REDRAW_INTERVAL)
        return;
    lastDraw_ = now;

    double running = 0.0;
    int rowsDone = 0, rowsTotal = 0;
    for (const Slot &slot : slots_)
        if (slot.busy) {
            running += slot.fraction;
            rowsDone += static_cast<int>(slot.fraction * slot.height);
            rowsTotal += slot.height;
        }
    // With 3 of 12 frames finished and two running at 0.5 and 0.25, done is 3.75 / 12, about 0.31.
    const double done = frameCount_ > 0 ? (framesDone_ + running) / frameCount_ : 1.0;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Samples fetched come at a steady rate, so a second of them is enough to
    // tell the time left; a bar of whole frames waits for 1% of the work.
    const bool estimated = done > 0.01 || (done > 0.0 && elapsed >= 1.0);
    // A quarter done after 10 s leaves 10 * 0.75 / 0.25 = 30 s. The -1 makes formatLine() write
    // "estimating".
    const double left = estimated ? elapsed * (1.0 - done) / done : -1.0;
    console_.setProgressLine(
        formatLine(done, framesDone_, frameCount_, rowsDone, rowsTotal, left, terminalWidth()));
}

std::string ProgressBar::formatLine(double done, int framesDone, int frameCount, int rowsDone,
                                    int rowsTotal, double secondsLeft, int width) {
    done = std::clamp(done, 0.0, 1.0);
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100.0));
    std::string tail = std::string("  ") + percent;
    if (frameCount > 1)
        tail += "  frames " + std::to_string(framesDone) + "/" + std::to_string(frameCount);
    else if (rowsTotal > 0)
        tail += "  rows " + std::to_string(rowsDone) + "/" + std::to_string(rowsTotal);
    tail += secondsLeft >= 0.0 ? "  " + clockText(secondsLeft) + " left" : "  estimating";

    // The 1 leaves the last column free and the 2 is for the brackets: a width of 60 and a tail of
    // 30 give 27 cells. The minimum of 10 can make the line wider than a narrow terminal.
    const int barWidth = std::max(10, std::min(40, width - 1 - static_cast<int>(tail.size()) - 2));
    const int filled = static_cast<int>(done * barWidth);
    std::string bar = "[";
    bar.append(static_cast<size_t>(filled), '=');
    // A full bar has no room for the '>' and gets none.
    if (filled < barWidth) {
        bar.push_back('>');
        bar.append(static_cast<size_t>(barWidth - filled - 1), ' ');
    }
    bar.push_back(']');
    return bar + tail;
}

} // namespace cli
