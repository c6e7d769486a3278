/*
 * Decides from the files on disk whether a frame still has to be rendered, and words frame numbers
 * for messages. The state check first asks whether each named output exists, and only then opens
 * the images to test that they are whole and agree in size. The frame texts are built by sorting
 * the numbers and joining neighbours into runs.
 */
#include "cli/plan/written_frames.h"

#include "cli/image/whole_image.h"
#include "cli/output/output_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace cli {

namespace {

// stat follows symbolic links, so a link to a regular file counts; a directory, a device or a
// failed stat does not.
bool isRegularFile(const std::string &path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string sizeText(const cli::image::ImageExtent &extent) {
    return std::to_string(extent.width) + " x " + std::to_string(extent.height);
}

} // namespace

FrameState frameState(const FrameJob &job, std::string *why) {
    const std::string *outputs[] = {&job.outputPath, &job.focusMapPath, &job.contactSheetPath};
    // All outputs are tested for presence before any is opened, so Missing wins over Incomplete.
    // An empty path means an output the job does not write.
    for (const std::string *path : outputs)
        if (!path->empty() && (*path == STANDARD_OUTPUT || !isRegularFile(*path)))
            return FrameState::Missing;
    // The frame's size, from its color input's header; without one, the size
    // of its result.
    std::optional<cli::image::ImageExtent> size;
    if (!job.colorPath.empty()) {
        const cli::image::WholeCheck input = cli::image::checkWholeImageFile(job.colorPath);
        // A color input that is not whole gives no size, and the first whole result or focus map
        // sets it instead.
        if (input.whole)
            size = input.extent;
    }
    for (const std::string *path : outputs) {
        if (path->empty())
            continue;
        const cli::image::WholeCheck check = cli::image::checkWholeImageFile(*path);
        std::string problem;
        // The contact sheet must be whole but may have any size. Comparing pointers tells which
        // output this is, even if two paths have the same text.
        if (!check.whole)
            problem = check.why;
        else if (path != &job.contactSheetPath) {
            if (!size)
                size = check.extent;
            else if (check.extent != *size)
                problem =
                    "it is " + sizeText(check.extent) + ", not the frame's " + sizeText(*size);
        }
        if (!problem.empty()) {
            if (why != nullptr)
                *why = *path + ": " + problem;
            return FrameState::Incomplete;
        }
    }
    return FrameState::Written;
}

bool frameWritten(const FrameJob &job) {
    return frameState(job) == FrameState::Written;
}

std::string frameRuns(std::vector<int> frames, const std::string &separator) {
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    std::string text;
    for (size_t i = 0; i < frames.size();) {
        size_t end = i;
        // After sorting and removing duplicates, the largest number is last and the bound is
        // tested first, so adding 1 cannot overflow. 7, 2, 1, 2, 3 becomes 1, 2, 3, 7 and gives
        // "1-3, 7".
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
    // Jobs without a frame number are skipped; if none has one, the text is "the frame".
    for (const FrameJob &job : jobs)
        if (job.frame)
            frames.push_back(*job.frame);
    if (frames.empty())
        return "the frame";
    return (frames.size() == 1 ? "frame " : "frames ") + frameRuns(frames);
}

} // namespace cli
