/*
 * Lends a panel from the module's thread to other threads and takes the result back. closePanel
 * copies the controls into view_ and blocks on changed_; meanwhile the page's calls read and edit
 * only that copy, under mutex_. Once closing_ holds a choice or shutDown_ is set, closePanel wakes
 * and writes the values back only if confirmed.
 */
#include "cli/preview/web_panel_user.h"

namespace cli::preview {

const ControlView *PanelView::find(int number) const {
    for (const ControlView &control : controls)
        if (control.number == number)
            return &control;
    return nullptr;
}

int32_t WebPanelUser::closePanel(harness::Panel &panel) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_)
        return 0;
    view_.open = true;
    ++view_.openings;
    view_.title = panel.title;
    view_.controls.clear();
    for (const auto &control : panel.controls) {
        ControlView shown;
        shown.number = control->number;
        shown.typeName = control->typeName;
        shown.label = control->label;
        shown.kind = control->descriptor.kind;
        shown.words = control->descriptor.words;
        shown.intValue = control->intValue;
        shown.floatValue = control->floatValue;
        view_.controls.push_back(std::move(shown));
    }
    // A choice that closeSoon left before this panel opened is used up here, so the wait below
    // ends at once and later panels are not affected.
    closing_ = closeNext_;
    closeNext_.reset();
    changed_.notify_all();
    // Waiting releases mutex_, which is what lets the setters and close run.
    changed_.wait(lock, [&] { return closing_.has_value() || shutDown_; });

    // A shutdown wins over a confirmation that came before this thread woke.
    const bool confirmed = closing_.value_or(false) && !shutDown_;
    if (confirmed)
        for (const ControlView &shown : view_.controls)
            for (const auto &control : panel.controls)
                if (control->number == shown.number) {
                    control->intValue = shown.intValue;
                    control->floatValue = shown.floatValue;
                }
    view_.open = false;
    closing_.reset();
    changed_.notify_all();
    return confirmed ? 1 : 0;
}

PanelView WebPanelUser::view() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return view_;
}

bool WebPanelUser::setInt(int number, int32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With closing_ set the choice is made but the module's thread has not finished, so the values
    // are frozen.
    if (!view_.open || closing_)
        return false;
    for (ControlView &control : view_.controls)
        if (control.number == number && !control.holdsFloat()) {
            control.intValue = value;
            return true;
        }
    return false;
}

bool WebPanelUser::setFloat(int number, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!view_.open || closing_)
        return false;
    for (ControlView &control : view_.controls)
        if (control.number == number && control.holdsFloat()) {
            control.floatValue = value;
            return true;
        }
    return false;
}

bool WebPanelUser::close(bool confirm) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!view_.open || closing_)
        return false;
    closing_ = confirm;
    changed_.notify_all();
    return true;
}

void WebPanelUser::closeSoon(bool confirm) {
    std::lock_guard<std::mutex> lock(mutex_);
    // If the open panel already has its choice, neither branch runs: the request is dropped, not
    // kept for the next panel.
    if (view_.open && !closing_)
        closing_ = confirm;
    else if (!view_.open)
        closeNext_ = confirm;
    changed_.notify_all();
}

bool WebPanelUser::waitOpen(uint64_t after, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 3 openings and `after` 3, this waits for the fourth. The predicate also ends on
    // shutdown, hence the second test, made with the lock still held.
    return changed_.wait_for(lock, timeout, [&] {
        return shutDown_ || (view_.open && !closing_ && view_.openings > after);
    }) && !shutDown_;
}

void WebPanelUser::shutDown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    changed_.notify_all();
}

} // namespace cli::preview
