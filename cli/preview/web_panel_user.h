// The person in front of the options panel is a web page: while the module
// keeps its panel open, the page reads the controls as the module made them,
// changes their values and closes the panel, from the server's threads. The
// module's own thread alone touches the panel records.
#ifndef LENSMIST_CLI_PREVIEW_WEB_PANEL_USER_H
#define LENSMIST_CLI_PREVIEW_WEB_PANEL_USER_H

#include "harness/panel_host.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli::preview {

// One control as the module made it, with the value the page holds for it.
struct ControlView {
    int number = 0; // its addControl call, from 1
    std::string typeName;
    std::string label;
    int32_t kind = 0;
    std::array<intptr_t, 4> words{}; // descriptor words 1 to 4
    int32_t intValue = 0;
    double floatValue = 0.0;

    bool holdsFloat() const { return kind == DESC_FLOAT; }
};

struct PanelView {
    bool open = false;
    uint64_t openings = 0; // panels opened so far; the open one is the last
    std::string title;
    std::vector<ControlView> controls;

    const ControlView *find(int number) const;
};

class WebPanelUser : public harness::PanelUser {
public:
    // Runs on the module's thread inside openPanel: shows the controls to the
    // page and waits until the page closes the panel or shutDown() is called.
    int32_t closePanel(harness::Panel &panel) override;

    PanelView view() const;

    // Change what control `number` of the open panel holds. False when no panel
    // is open or it has no such control.
    bool setInt(int number, int32_t value);
    bool setFloat(int number, double value);

    // Confirms (true) or cancels the open panel; false when none is open.
    bool close(bool confirm);
    // Closes the open panel, or else the next one as soon as it opens.
    void closeSoon(bool confirm);

    // Waits until a panel later than `after` openings is open. False on time-out
    // or after shutDown().
    bool waitOpen(uint64_t after, std::chrono::milliseconds timeout) const;

    // Cancels the open panel, and any panel opened later at once.
    void shutDown();

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    PanelView view_;
    std::optional<bool> closing_; // set by close(): confirm or cancel
    std::optional<bool> closeNext_;
    bool shutDown_ = false;
};

} // namespace cli::preview

#endif
