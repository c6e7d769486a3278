// Frame numbers in file names: a run of '#' (one digit each, zero-padded) or a
// printf-style %d, %0Nd or %Nd; "%%" is a literal '%'.
#ifndef LENSMIST_CLI_BASE_FRAME_PATTERN_H
#define LENSMIST_CLI_BASE_FRAME_PATTERN_H

#include <string>

namespace cli {

class FramePattern {
public:
    // Throws ToolError (usage) for more than one frame number or an unknown % sequence.
    explicit FramePattern(const std::string &path);

    bool hasFrameNumber() const { return hasNumber_; }
    // The path of one frame; a path without a frame number is the same for every frame.
    std::string forFrame(int frame) const;

private:
    std::string prefix_;
    std::string suffix_;
    bool hasNumber_ = false;
    int width_ = 0;
    char pad_ = '0';
};

// Whether `path` holds a frame number (####, %d, %0Nd, %Nd); a path that is no
// valid pattern holds none.
bool holdsFrameNumber(const std::string &path);

// First and last frame of --frames: "N" or "A-B", A <= B, both 0 or more.
struct FrameRange {
    int first;
    int last;
};
// Throws ToolError (usage) with the text quoted.
FrameRange parseFrameRange(const std::string &text);

} // namespace cli

#endif
