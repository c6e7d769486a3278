// The frames of a render written in their order, whatever order they finish
// in: a frame's outputs are committed only once every earlier frame's are, so
// a render that fails at frame k leaves frames before k and none after it,
// exactly as when the frames are rendered one at a time.
#ifndef LENSMIST_CLI_OUTPUT_FRAME_COMMITS_H
#define LENSMIST_CLI_OUTPUT_FRAME_COMMITS_H

#include "cli/output/output_target.h"
#include "cli/base/tool_error.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cli {

class FrameCommits {
public:
    // `onCommitted` is told each frame's index and the paths written, in frame order.
    using Committed = std::function<void(size_t index, const std::vector<std::string> &paths)>;
    FrameCommits(size_t frames, Committed onCommitted);

    // True once a frame before `index` has failed: its work can only be thrown away.
    bool shouldStop(size_t index) const { return index > failedAt_.load(); }

    // Frame `index` is ready; commits it and every ready frame after it that
    // it was holding back. A commit that fails counts as that frame's failure.
    void finished(size_t index, std::vector<PreparedOutput> outputs);

    // Frame `index` failed; later frames are no longer written. Only the
    // earliest failure is kept.
    void failed(size_t index, const ToolError &error);

    size_t committed() const;
    // The earliest failed frame and its error.
    std::optional<size_t> failedFrame() const;
    std::optional<ToolError> failure() const;
    // Frames that were ready but thrown away because an earlier one failed.
    std::vector<size_t> dropped() const;

private:
    void failLocked(size_t index, const ToolError &error);

    mutable std::mutex mutex_;
    Committed onCommitted_;
    std::vector<std::optional<std::vector<PreparedOutput>>> ready_;
    size_t next_ = 0;
    std::atomic<size_t> failedAt_;
    std::optional<ToolError> error_;
    std::vector<size_t> dropped_;
};

} // namespace cli

#endif
