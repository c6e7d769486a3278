#include "cli/plan/written_frames.h"

#include "cli/output/output_target.h"

#include <sys/stat.h>

#include <algorithm>

namespace cli {

bool fileWritten(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool frameWritten(const FrameJob &job) {
    for (const std::string *path : {&job.outputPath, &job.focusMapPath, &job.contactSheetPath})
        if (!path->empty() && (*path == STANDARD_OUTPUT || !fileWritten(*path)))
            return false;
    return true;
}

std::string frameRuns(std::vector<int> frames, const std::string &separator) {
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t end = i;
        while (end + 1 < frames.size() && frames[end + 1] == frames[end] + 1)
            ++end;
        if (!text.empty())
            text += separator;
        text += std::to_string(frames[i]);
        if (end > i)
            text += "-" + std::to_string(frames[end]);
        i = end + 1;
    }
    return text;
}

std::string describeFrames(const std::vector<FrameJob> &jobs) {
    std::vector<int> frames;
    for (const FrameJob &job : jobs)
        if (job.frame)
            frames.push_back(*job.frame);
    if (frames.empty())
        return "the frame";
    return (frames.size() == 1 ? "frame " : "frames ") + frameRuns(frames);
}

} // namespace cli
