// What a depth pass's values mean, and their conversion to the distances from
// the camera that the filter works with.
#ifndef LENSMIST_CLI_IMAGE_DEPTH_CONVENTION_H
#define LENSMIST_CLI_IMAGE_DEPTH_CONVENTION_H

#include <cmath>
#include <string>

#include "cli/image/image_io.h"

namespace cli::image {

enum class DepthKind {
    Distance, // the distance itself, as renderers write Z
    Inverse,  // 1 / distance; 0 is infinitely far
    Map,      // a level from 0 to 1 spread over a range of distances
};

struct DepthConvention {
    DepthKind kind = DepthKind::Distance;
    // Map: the distances at the map's near and far ends, near < far.
    double nearDistance = 0.0;
    double farDistance = 0.0;
    bool whiteNear = true; // Map: level 1 (white) is the near end, as depth maps come
};

// "distance", "inverse", "map", and back (false for any other name).
const char *depthKindName(DepthKind kind);
bool depthKindOfName(const std::string &name, DepthKind &kind);

// Throws ImageError unless the map's range is finite, 0 <= near < far.
void checkDepthConvention(const DepthConvention &convention);

// The distance a value stands for. Inverse: 1 / value, +inf for 0, NaN for a
// negative value or NaN. Map: the level clamped to [0, 1], NaN kept.
float distanceOf(float value, const DepthConvention &convention);

// The value that stands for `distance` (Inverse: 1 / distance; Map: the level,
// which may lie outside [0, 1] for a distance outside the range).
double valueOfDistance(double distance, const DepthConvention &convention);

// A value the convention does not give a distance for: NaN, or a negative inverse.
inline bool isInvalidDepthValue(float value, const DepthConvention &convention) {
    return std::isnan(value) || (convention.kind == DepthKind::Inverse && value < 0.0f);
}

// Every value of `depth` turned into its distance, in place; checks the
// convention first (ImageError).
void convertToDistances(DepthImage &depth, const DepthConvention &convention);

} // namespace cli::image

#endif
