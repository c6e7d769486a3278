// Image input and output for the command-line tool: color and depth passes as
// renderers write them (PNG, OpenEXR), the result as an 8-bit RGBA PNG or a
// linear OpenEXR, and the pictures shown to a person (depth preview, contact sheet).
//
// Every failure throws ImageError whose message names the file and the problem.
// All functions may be called from several threads at once. Images are limited
// to 65536 pixels a side (OpenEXR's own limits are set to match) and to
// maxPixels(); a file whose bytes could not hold the pixels its header claims
// is refused before any buffer for them is made.
#ifndef LENSMIST_CLI_IMAGE_IMAGE_IO_H
#define LENSMIST_CLI_IMAGE_IMAGE_IO_H

#include "cli/image/image_types.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli::image {

// The most pixels an image read may have: 2^28 (a 16384 x 16384 frame) unless set.
constexpr int64_t kDefaultMaxPixels = int64_t(1) << 28;
void setMaxPixels(int64_t pixels);
int64_t maxPixels();

// Png and OpenExr have their own fast paths; the others go through OpenImageIO.
enum class ImageFormat { Png, OpenExr, Tiff, Jpeg, Dpx, Targa, Hdr, WebP, Unknown };

// The format by the file's first bytes (never its name): Png, OpenExr, or
// Unknown for any other (which OpenImageIO may still read).
ImageFormat detectFormat(const std::string &path);

// The formats read other than PNG and OpenEXR, for messages.
std::string otherFormatsRead();

// PNG of any color type and bit depth: palette and grey are expanded, tRNS
// becomes alpha, missing alpha is 255, 16-bit samples are reduced to 8 bits by
// rounding, (v * 255 + 32767) / 65535. Samples are taken as sRGB-encoded; gAMA,
// cHRM and iCCP chunks are not applied.
// OpenEXR: R, G, B[, A]; otherwise the first layer (alphabetically) named
// `*Combined` holding R, G, B (e.g. ViewLayer.Combined.R); otherwise grey Y.
// The first part of a multi-part file that has such channels is used. Linear
// light is clamped to [0, 1] and sRGB-encoded, rounded; NaN gives 0, +inf 255.
// Alpha is linear x 255 rounded (missing: 255), not un-premultiplied. The image
// covers the display window; pixels outside the data window are transparent black.
// Any other format OpenImageIO reads: 8-bit samples as they are, 16-bit ones
// reduced as a PNG's, other integers rounded from their fraction of the range
// (all taken as sRGB-encoded), floating-point samples as linear light like
// OpenEXR's. Grey is expanded; alpha is read as stored (straight or
// premultiplied); WebP is decoded by libwebp, its alpha straight.
RgbaImage readColor(const std::string &path);

// The same color as floats, for a color space conversion: OpenEXR's and other
// floating-point samples as stored, integer samples as fractions of their range.
FloatImage readColorFloat(const std::string &path);

// The channel is `channel` exactly when given; otherwise `Z`, else a layer
// `*.Depth.Z` or `Depth.Z` (e.g. ViewLayer.Depth.Z), else `depth.Z` (as Nuke
// names its 1/distance pass), else `depth.z`; MissingDepthChannel when there is
// none. Any pixel type is read as float. The image covers the display window;
// pixels outside the data window hold +inf (no surface).
// Other formats (PNG included, through OpenImageIO): the same names, else the
// only channel of a grey image, or the first of an RGB image of integers (a
// depth map); integer samples become fractions of their range (integerSamples).
DepthImage readDepth(const std::string &path, const std::string &channel = "");

// Both from one file holding color and depth (a multi-layer OpenEXR file, or
// a named depth channel beside the color in another format), decoded once; the same results as
// readColor(path) and readDepth(path, channel).
struct ColorAndDepth {
    RgbaImage color;
    DepthImage depth;
};
ColorAndDepth readColorAndDepth(const std::string &path, const std::string &channel = "");

// Color held in memory as linear light, `channels` (3: RGB, 4: RGBA) floats a
// pixel, row-major, turned into 8-bit sRGB exactly as readColor turns OpenEXR
// color (alpha 255 when there is none).
RgbaImage colorFromLinear(const float *pixels, int width, int height, int channels);

// How an image is encoded beyond its format.
struct EncodeOptions {
    int quality = 0; // 1-100 for JPEG and WebP; 0: JPEG 95, WebP lossless
    // For the float formats (OpenEXR, HDR): the color to write instead of the
    // sRGB bytes decoded (such as the input's color space), straight (not
    // premultiplied), as large as the image; null: the bytes decoded.
    const FloatImage *linear = nullptr;
};

// The bytes of `image` as a file of `format`: the PNG above; a half-float RGBA
// OpenEXR file in linear light (the sRGB bytes decoded, color multiplied by
// alpha as OpenEXR stores it); TIFF (ZIP), DPX, Targa and WebP of the 8-bit RGBA
// bytes as they are; JPEG of the red, green and blue bytes (it holds no alpha);
// Radiance HDR of linear RGB as the OpenEXR file holds it. `name` labels errors.
std::vector<uint8_t> encodeImage(const RgbaImage &image, ImageFormat format,
                                 const std::string &name, const EncodeOptions &options = {});

// ".png (8-bit RGBA), .exr (...)", the extensions written, for messages; and
// the format an extension (".tif", letter case aside) asks for, or Unknown.
std::string formatsWritten();
ImageFormat formatOfExtension(const std::string &extension);

// Grey picture of a depth pass: near light, far dark, by the logarithm of depth
// (linear if a depth is not positive) over the range from the 1st to the 99th
// percentile of the valid values (finite and below 1e9); the sky and invalid
// values are shown in flat blue (kSkyColor).
RgbaImage depthPreview(const DepthImage &depth);

// The depths depthPreview shows white (nearest) and black (farthest), and
// whether its grey follows their logarithm.
struct DepthPreviewScale {
    bool any = false; // false: no surface depth, the picture is all sky
    double nearest = 0.0;
    double farthest = 0.0;
    bool logarithmic = false;
};
DepthPreviewScale depthPreviewScale(const DepthImage &depth);
constexpr uint8_t kSkyColor[4] = {64, 96, 192, 255};

// Panels side by side on a dark background, each with its caption above it;
// panels taller than the shortest are scaled down to its height (area average).
// Alpha is composited over the background; the sheet is opaque.
RgbaImage contactSheet(const std::vector<std::pair<std::string, const RgbaImage *>> &panels);

// One line for a person, e.g. "640 x 480 RGBA" or
// "640 x 480 depth, 0.93 .. 41.2, 23.5% sky or invalid".
std::string describe(const RgbaImage &image);
std::string describe(const DepthImage &depth);

} // namespace cli::image

#endif
