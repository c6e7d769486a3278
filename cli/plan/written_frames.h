// Which frames of a render are written already, for renders that resume.
#ifndef LENSMIST_CLI_PLAN_WRITTEN_FRAMES_H
#define LENSMIST_CLI_PLAN_WRITTEN_FRAMES_H

#include "cli/plan/frame_plan.h"

#include <string>
#include <vector>

namespace cli {

// True when the frame's result and each of its other outputs is a file. Files
// are written whole or not at all, so one that exists is complete. A frame
// for standard output is never written already.
bool frameWritten(const FrameJob &job);

bool fileWritten(const std::string &path);

// Numbers as ascending runs: {1,2,3,5,7,8} -> "1-3, 5, 7-8".
std::string frameRuns(std::vector<int> frames, const std::string &separator = ", ");

// "frames 1-3, 5", "frame 4", or "the frame" for a still.
std::string describeFrames(const std::vector<FrameJob> &jobs);

} // namespace cli

#endif
