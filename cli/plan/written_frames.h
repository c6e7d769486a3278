// Which frames of a render are written already, for renders that resume.
#ifndef LENSMIST_CLI_PLAN_WRITTEN_FRAMES_H
#define LENSMIST_CLI_PLAN_WRITTEN_FRAMES_H

#include "cli/plan/frame_plan.h"

#include <string>
#include <vector>

namespace cli {

enum class FrameState { Written, Missing, Incomplete };

// What is on disk of a frame: Written when every output it would write is
// complete (cheap checks of the image file: a PNG's chunks through IEND, an
// OpenEXR's headers and chunk table) and its result and focus map have the
// size of its color input (or, without one, the same size); Incomplete when
// they are all there but one is not whole (a crash cut it short); Missing when
// one is not there. A frame for standard output is never written already.
// `why` (when given) is told what is wrong with an incomplete frame.
FrameState frameState(const FrameJob &job, std::string *why = nullptr);

bool frameWritten(const FrameJob &job);

// Numbers as ascending runs: {1,2,3,5,7,8} -> "1-3, 5, 7-8".
std::string frameRuns(std::vector<int> frames, const std::string &separator = ", ");

// "frames 1-3, 5", "frame 4", or "the frame" for a still.
std::string describeFrames(const std::vector<FrameJob> &jobs);

} // namespace cli

#endif
