/*
 * Output goes through three stages: checkOutputNames() judges the names alone, examineOutput()
 * looks at the file system and fixes an OutputTarget, and a PreparedOutput encodes or takes the
 * bytes and stages them. For new and replaced files the bytes go to a temporary file at
 * construction and commit() only puts it in place; for standard output, FIFOs and character
 * devices they stay in memory until commit() writes them. Errors from the image and writing layers
 * are turned into ToolError on the way, so callers handle a single type.
 */
#include "cli/output/output_target.h"

#include "cli/base/frame_pattern.h"
#include "cli/base/tool_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace cli {

using namespace output;

namespace {

using cli::image::ImageFormat;

constexpr int MOST_LINKS = 40;

std::string extensionOf(const std::string &path) {
    const std::string name = fileNameOf(path);
    const size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".png" has none, while "a.PNG" gives
    // ".png".
    if (dot == std::string::npos || dot == 0)
        return "";
    std::string extension = name.substr(dot);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

ToolError formatError(const std::string &path, const char *option) {
    const std::string extension = extensionOf(path);
    return ToolError(EXIT_USAGE, std::string(option) + " " + path + ": " +
                                     (extension.empty() ? "the name has no extension"
                                                        : "\"" + extension + "\" is no format") +
                                     "; the tool writes " + cli::image::formatsWritten());
}

// Where a chain of symbolic links ends; the last name need not exist.
std::string followLinks(const std::string &path) {
    std::string current = path;
    for (int hop = 0; hop < MOST_LINKS; ++hop) {
        struct stat info {};
        // A failed lstat also ends the walk, so a link to a missing file yields the name that is
        // to be created.
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        char target[PATH_MAX];
        // readlink() does not terminate its result, so the string below is built from the returned
        // length.
        const ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
        if (length < 0)
            throw ToolError(EXIT_OUTPUT,
                            "cannot follow the link " + current + ": " + std::strerror(errno));
        const std::string next(target, static_cast<size_t>(length));
        // A relative target counts from the folder of the link, not the working folder:
        // "out/a.png" linking to "../b.png" becomes "out/../b.png".
        current = next[0] == '/' ? next : folderOf(current) + "/" + next;
    }
    throw ToolError(EXIT_OUTPUT, path + ": too many symbolic links (a loop?)");
}

std::string kindOf(mode_t mode) {
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

// The folder a new file goes into must exist and take new names.
void checkFolder(const std::string &path, const std::string &filePath) {
    const std::string folder = folderOf(filePath);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        // The nearest part of the path that exists says why the folder does not.
        std::string existing = folder;
        // Climbs until something exists, leaving its details in `info`. For "a/b/c" where "a" is a
        // regular file, it stops at "a" and the message names that. When it ends at "." or "/" no
        // stat was made for them, so the test below excludes both before it reads `info`.
        while (existing != "." && existing != "/" && stat(existing.c_str(), &info) != 0)
            existing = folderOf(existing);
        if ((existing != "." && existing != "/") && !S_ISDIR(info.st_mode))
            throw ToolError(EXIT_OUTPUT, existing + " is a file, not a folder, so " + path +
                                             " cannot be written");
        throw ToolError(EXIT_OUTPUT, "the folder " + folder + " for " + path + " does not exist");
    }
    if (!S_ISDIR(info.st_mode))
        throw ToolError(EXIT_OUTPUT,
                        folder + " is a file, not a folder, so " + path + " cannot be written");
    try {
        // Creating a real file shows what the permission bits cannot, such as a file system
        // mounted read-only.
        probeFolder(filePath);
    } catch (const WriteError &error) {
        throw ToolError(EXIT_OUTPUT, error.what());
    }
}

bool isReadOnly(const std::string &filePath, const struct stat &info) {
    // The mode is tested as well because access() lets the superuser write even a file with no
    // write bit, such as mode 0444.
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           access(filePath.c_str(), W_OK) != 0;
}

} // namespace

ImageFormat outputFormatOf(const std::string &path) {
    // Standard output has no extension to choose a format by, so it is PNG.
    if (path == STANDARD_OUTPUT)
        return ImageFormat::Png;
    return cli::image::formatOfExtension(extensionOf(path));
}

void checkOutputNames(const std::string &outputPath, const std::string &focusMapPath,
                      const std::string &contactSheetPath, bool sequence) {
    if (outputPath.empty())
        throw ToolError(EXIT_USAGE, "-o: the output name is empty");
    const std::pair<const char *, const std::string *> outputs[] = {
        {"-o", &outputPath},
        {"--focus-map", &focusMapPath},
        {"--contact-sheet", &contactSheetPath}};
    for (const auto &[option, path] : outputs) {
        // The focus map and contact sheet are optional, and an empty name means not asked for; an
        // empty -o was refused above.
        if (path->empty())
            continue;
        if (*path == STANDARD_OUTPUT) {
            // This compares addresses, not text, to tell the -o entry from the other two.
            if (path != &outputPath)
                throw ToolError(EXIT_USAGE,
                                std::string(option) + " -: only -o writes to standard output");
            if (sequence)
                throw ToolError(EXIT_USAGE, "-o - writes one image to standard output; a "
                                            "sequence needs file names with a frame number (####)");
            continue;
        }
        // A name without an extension passes for now, since it may be a FIFO or device, which
        // needs none. examineOutput() refuses it later if an image would go to a regular file.
        if (outputFormatOf(*path) == ImageFormat::Unknown && !extensionOf(*path).empty())
            throw formatError(*path, option);
        if (!sequence && holdsFrameNumber(*path))
            throw ToolError(EXIT_USAGE, std::string(option) + " " + *path +
                                            " holds a frame number, but no --frames is given: "
                                            "add --frames A-B to render a sequence, or name "
                                            "one file");
    }
}

OutputTarget examineOutput(const std::string &path, const char *option, bool force) {
    OutputRules rules;
    rules.force = force;
    return examineOutput(path, option, rules);
}

OutputTarget examineOutput(const std::string &path, const char *option, const OutputRules &rules) {
    const bool image = rules.content == OutputContent::Image;
    OutputTarget target;
    target.path = path;
    target.format = outputFormatOf(path);
    target.sync = rules.sync;
    if (path == STANDARD_OUTPUT) {
        if (rules.content == OutputContent::Image && isatty(STDOUT_FILENO) == 1)
            throw ToolError(EXIT_OUTPUT, "-o -: standard output is a terminal; send it to a file "
                                         "or a pipe (-o - > result.png), or give a file name");
        if (rules.content == OutputContent::Binary && isatty(STDOUT_FILENO) == 1)
            throw ToolError(EXIT_OUTPUT, "-: standard output is a terminal; send it to a file "
                                         "or a pipe, or give a file name");
        target.kind = OutputKind::StandardOutput;
        return target;
    }
    // The path must not be empty here, since back() needs at least one character.
    if (path.back() == '/')
        throw ToolError(EXIT_OUTPUT, path + " names a folder (it ends in '/'); give a file name" +
                                         (image ? ", such as " + path + "result.png" : ""));
    // The links are resolved before anything is staged, so the later rename replaces the file at
    // the end of the chain and leaves the links themselves in place.
    target.filePath = followLinks(path);
    const std::string shown =
        target.filePath == path ? path : path + " (a link to " + target.filePath + ")";
    struct stat info {};
    // Any stat failure is taken as a file still to be made; checkFolder() then reports a folder
    // that is missing or cannot be used.
    if (stat(target.filePath.c_str(), &info) != 0) {
        if (image && target.format == ImageFormat::Unknown)
            throw formatError(path, option);
        checkFolder(path, target.filePath);
        target.kind = OutputKind::NewFile;
        return target;
    }
    if (S_ISDIR(info.st_mode))
        throw ToolError(EXIT_OUTPUT, shown + " is a folder; give a file name" +
                                         (image ? ", such as " + path + "/result.png" : ""));
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        // Nothing is created beside a FIFO or device, so its own write permission is what counts
        // and the folder is not checked.
        if (access(target.filePath.c_str(), W_OK) != 0)
            throw ToolError(EXIT_OUTPUT, "cannot write " + shown + ": " + std::strerror(errno));
        target.kind = OutputKind::InPlace;
        // An unknown extension is accepted here and falls back to PNG, whereas an image for a
        // regular file is refused.
        if (target.format == ImageFormat::Unknown)
            target.format = ImageFormat::Png;
        return target;
    }
    if (!S_ISREG(info.st_mode))
        throw ToolError(EXIT_OUTPUT,
                        shown + " is " + kindOf(info.st_mode) +
                            "; the tool writes only files, FIFOs and character devices");
    if (image && target.format == ImageFormat::Unknown)
        throw formatError(path, option);
    // A rename needs write permission on the folder only, so without this test a read-only file
    // would be replaced with no warning.
    if (!rules.force && isReadOnly(target.filePath, info))
        throw ToolError(EXIT_OUTPUT, shown + " is read-only; give --force to replace it");
    // Replacing needs a writable folder too, because the temporary file is created beside the old
    // one.
    checkFolder(path, target.filePath);
    target.kind = OutputKind::ReplaceFile;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    target.kept = {true, static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
    return target;
}

PreparedOutput::PreparedOutput(const OutputTarget &target, const cli::image::RgbaImage &image)
    : path_(target.path), filePath_(target.filePath), kind_(target.kind) {
    const std::string name = kind_ == OutputKind::StandardOutput ? "standard output" : path_;
    try {
        cli::image::EncodeOptions options;
        options.quality = target.quality;
        // Declared outside the `if` because options.linear points to it, so it must live until
        // encodeImage() returns.
        cli::image::FloatImage converted;
        const bool floats =
            target.format == ImageFormat::OpenExr || target.format == ImageFormat::Hdr;
        // Only the two floating-point formats take the converted image, and only when the target
        // has a colorBack; otherwise options.linear is left as it was.
        if (floats && target.colorBack) {
            converted = target.colorBack->fromDisplay(image);
            options.linear = &converted;
        }
        bytes_ = cli::image::encodeImage(image, target.format, name, options);
    } catch (const cli::image::ImageError &error) {
        throw ToolError(EXIT_OUTPUT, error.what());
    }
    stage(target);
}

PreparedOutput::PreparedOutput(const OutputTarget &target, std::vector<uint8_t> bytes)
    : path_(target.path), filePath_(target.filePath), kind_(target.kind), bytes_(std::move(bytes)) {
    stage(target);
}

void PreparedOutput::stage(const OutputTarget &target) {
    // Standard output and in-place targets have no file to rename, so their bytes_ must be kept
    // for commit().
    if (kind_ != OutputKind::NewFile && kind_ != OutputKind::ReplaceFile)
        return;
    try {
        // The whole file is written at this point, so a full disk shows up here, before the old
        // file is touched.
        staged_ = StagedFile(filePath_, bytes_, target.kept, target.sync);
    } catch (const WriteError &error) {
        throw ToolError(EXIT_OUTPUT, error.what());
    }
    // The temporary file now holds the contents. clear() alone would keep the capacity, and
    // prepared frames may wait a long time in FrameCommits for an earlier one.
    bytes_.clear();
    bytes_.shrink_to_fit();
}

// Meant to be called once: a second call does nothing for a staged file, but writes the bytes
// again to standard output or an in-place target.
void PreparedOutput::commit() {
    try {
        switch (kind_) {
        case OutputKind::StandardOutput:
            writeToDescriptor(STDOUT_FILENO, bytes_, "standard output");
            break;
        case OutputKind::InPlace:
            writeInPlace(filePath_, bytes_);
            break;
        case OutputKind::NewFile:
        case OutputKind::ReplaceFile:
            staged_.commit();
            break;
        }
    } catch (const WriteError &error) {
        throw ToolError(EXIT_OUTPUT, error.what());
    }
}

} // namespace cli
