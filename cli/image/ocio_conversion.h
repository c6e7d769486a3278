// OpenColorIO's side of ColorConversion, in the formats library: the
// processors between a color space and the config's default display and view.
#ifndef LENSMIST_CLI_IMAGE_OCIO_CONVERSION_H
#define LENSMIST_CLI_IMAGE_OCIO_CONVERSION_H

#include <memory>
#include <string>

namespace cli::image::detail {

class OcioConversion {
public:
    // Throws as the ColorConversion constructor describes.
    OcioConversion(const std::string &configPath, const std::string &colorSpace);
    ~OcioConversion();
    OcioConversion(const OcioConversion &) = delete;
    OcioConversion &operator=(const OcioConversion &) = delete;

    const std::string &display() const { return display_; }
    const std::string &view() const { return view_; }
    const std::string &backProblem() const { return backProblem_; }

    // RGBA floats in place; the way back throws ImageError(backProblem()) when there is none.
    void apply(bool inverse, float *rgba, int width, int height) const;

private:
    struct Processors;
    std::string display_, view_, backProblem_;
    std::unique_ptr<Processors> processors_;
};

// The names of the color spaces the config defines, comma-separated.
std::string ocioColorSpaces(const std::string &configPath);

} // namespace cli::image::detail

#endif
