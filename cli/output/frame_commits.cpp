/*
 * Frames finished out of order wait in ready_ until next_, the first frame not yet committed,
 * reaches them. failedAt_ is the upper limit: it only moves down, and nothing beyond it is
 * written. Both finished() and failed() change this state under mutex_, while the atomic failedAt_
 * can also be read without it.
 */
#include "cli/output/frame_commits.h"

#include <limits>
#include <utility>

namespace cli {

namespace {
// Larger than any frame index, so "index > failedAt_" is false until a failure is recorded.
constexpr size_t NONE = std::numeric_limits<size_t>::max();
} // namespace

FrameCommits::FrameCommits(size_t frames, Committed onCommitted)
    : onCommitted_(std::move(onCommitted)), ready_(frames), failedAt_(NONE) {}

void FrameCommits::finished(size_t index, std::vector<PreparedOutput> outputs) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index > failedAt_.load()) {
        dropped_.push_back(index);
        return; // its temporary files go with `outputs`
    }
    ready_[index] = std::move(outputs);
    // If frames 1 and 2 are waiting when 0 finishes, this call commits 0, 1 and 2.
    while (next_ < ready_.size() && next_ < failedAt_.load() && ready_[next_]) {
        std::vector<std::string> paths;
        try {
            for (PreparedOutput &output : *ready_[next_]) {
                output.commit();
                paths.push_back(output.path());
            }
        } catch (const ToolError &error) {
            // Outputs written before the failing one stay, so they are still reported.
            if (!paths.empty())
                onCommitted_(next_, paths);
            failLocked(next_, error);
            return;
        }
        ready_[next_].reset();
        // Called with mutex_ held, so the callback must not call a method here that locks it.
        onCommitted_(next_, paths);
        ++next_;
    }
}

void FrameCommits::failed(size_t index, const ToolError &error) {
    std::lock_guard<std::mutex> lock(mutex_);
    failLocked(index, error);
}

void FrameCommits::failLocked(size_t index, const ToolError &error) {
    if (index >= failedAt_.load() || index < next_)
        return; // a later failure, or a frame already written
    failedAt_ = index;
    error_ = error;
    // If 5 fails and then 3, a waiting frame 4 is dropped here, and its uncommitted temporary
    // files go with it.
    for (size_t later = index + 1; later < ready_.size(); ++later)
        if (ready_[later]) {
            ready_[later].reset();
            dropped_.push_back(later);
        }
    ready_[index].reset();
}

size_t FrameCommits::committed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

std::optional<size_t> FrameCommits::failedFrame() const {
    const size_t at = failedAt_.load();
    return at == NONE ? std::nullopt : std::optional<size_t>(at);
}

std::vector<size_t> FrameCommits::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

std::optional<ToolError> FrameCommits::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

} // namespace cli
