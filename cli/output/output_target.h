// What each output path names, examined before anything is written, and an
// image or other bytes made ready for it and then written without destroying
// what the path names: a regular file or a new name gets a temporary file
// beside it that is renamed over it (flushed to the disk first, unless told
// otherwise); a FIFO or a character device is written in place; "-" is
// standard output; a symbolic link is followed to the file it names. Every
// writer of the tool goes through these rules.
#ifndef LENSMIST_CLI_OUTPUT_OUTPUT_TARGET_H
#define LENSMIST_CLI_OUTPUT_OUTPUT_TARGET_H

#include "cli/output/atomic_file.h"
#include "cli/image/color_conversion.h"
#include "cli/image/image_io.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// "-": the image goes to standard output.
inline constexpr char STANDARD_OUTPUT[] = "-";

// The format a path asks for by its extension (letter case aside; see
// cli::image::formatOfExtension); "-" is PNG; Unknown for any other.
cli::image::ImageFormat outputFormatOf(const std::string &path);

// Throws ToolError (usage) for output names that cannot work whatever the file
// system holds: an empty name, an extension of no format written, "-" for
// anything but -o or in a sequence, a frame number without --frames.
void checkOutputNames(const std::string &outputPath, const std::string &focusMapPath,
                      const std::string &contactSheetPath, bool sequence);

enum class OutputKind { StandardOutput, NewFile, ReplaceFile, InPlace };

// What goes to the path: an image, in the format its extension names, or bytes
// of another kind under any name (text may go to a terminal, binary may not).
enum class OutputContent { Image, Binary, Text };

struct OutputRules {
    bool force = false; // replace read-only files
    bool sync = true;   // flush files to the disk before they take their name
    OutputContent content = OutputContent::Image;
};

struct OutputTarget {
    std::string path;     // as given
    std::string filePath; // what is written: the path with its symbolic links followed
    OutputKind kind = OutputKind::NewFile;
    cli::image::ImageFormat format = cli::image::ImageFormat::Png;
    cli::output::KeptAttributes kept; // of the file replaced
    int quality = 0;                  // JPEG and WebP; 0: the format's default
    // OpenEXR and HDR: the color turned back from the display into the input's
    // color space; null: the sRGB bytes decoded.
    std::shared_ptr<const cli::image::ColorConversion> colorBack;
    bool sync = true;
};

// Throws ToolError (output) when `path` cannot be written: it names a folder,
// ends in '/', lies in a folder that does not exist or takes no new file,
// names a read-only file (unless `force`), or anything that is neither a
// regular file, a FIFO nor a character device; standard output that is a
// terminal (binary content). For an image, a name without an extension is a
// usage error unless it names a FIFO or a device, which get a PNG. `option`
// names the path in messages.
OutputTarget examineOutput(const std::string &path, const char *option, const OutputRules &rules);
OutputTarget examineOutput(const std::string &path, const char *option, bool force);

using OutputTargets = std::map<std::string, OutputTarget>; // by the path as given

// An image encoded for its target, or bytes for it: in a temporary file beside
// a file target, in memory for the others. commit() writes it for good; one
// never committed leaves nothing. Both throw ToolError (output).
class PreparedOutput {
public:
    PreparedOutput(const OutputTarget &target, const cli::image::RgbaImage &image);
    PreparedOutput(const OutputTarget &target, std::vector<uint8_t> bytes);
    void commit();
    const std::string &path() const { return path_; }

private:
    void stage(const OutputTarget &target);

    std::string path_;
    std::string filePath_;
    OutputKind kind_;
    std::vector<uint8_t> bytes_;
    cli::output::StagedFile staged_;
};

} // namespace cli

#endif
