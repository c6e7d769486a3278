/*
 * Converts between stored depth values and distances for the three conventions, and names and
 * checks those conventions. convertToDistances checks the convention once and then applies
 * distanceOf to each value; distanceOf and valueOfDistance check nothing themselves.
 */
#include "cli/image/depth_convention.h"

#include "cli/base/work_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cli::image {

const char *depthKindName(DepthKind kind) {
    switch (kind) {
    case DepthKind::Distance:
        return "distance";
    case DepthKind::Inverse:
        return "inverse";
    case DepthKind::Map:
        return "map";
    }
    return "distance";
}

// Compares against depthKindName, so the two directions cannot disagree; `kind` is left as it was
// when no name fits.
bool depthKindOfName(const std::string &name, DepthKind &kind) {
    for (DepthKind candidate : {DepthKind::Distance, DepthKind::Inverse, DepthKind::Map})
        if (name == depthKindName(candidate)) {
            kind = candidate;
            return true;
        }
    return false;
}

void checkDepthConvention(const DepthConvention &convention) {
    if (convention.kind != DepthKind::Map)
        return;
    // Must come first: NaN makes both comparisons below false and would pass them.
    if (!std::isfinite(convention.nearDistance) || !std::isfinite(convention.farDistance))
        throw ImageError("a depth map's range must be finite distances");
    // Equal ends are refused too, since valueOfDistance divides by their difference.
    if (convention.nearDistance < 0.0 || convention.nearDistance >= convention.farDistance)
        throw ImageError("a depth map's range must run from a near distance of 0 or more to a "
                         "farther one");
}

float distanceOf(float value, const DepthConvention &convention) {
    switch (convention.kind) {
    case DepthKind::Distance:
        return value;
    case DepthKind::Inverse:
        // Catches -0 as well, whose reciprocal would be -infinity.
        if (value == 0.0f)
            return std::numeric_limits<float>::infinity();
        if (!(value > 0.0f))
            return std::numeric_limits<float>::quiet_NaN();
        return 1.0f / value;
    case DepthKind::Map: {
        // std::max(0.0, NaN) gives 0.0, so without this an invalid sample would become a real
        // distance.
        if (std::isnan(value))
            return value;
        const double level = std::min(1.0, std::max(0.0, double(value)));
        // With near 2, far 10 and white near, 0.75 gives towardFar 0.25 and distance 4;
        // valueOfDistance turns 4 back into 0.75.
        const double towardFar = convention.whiteNear ? 1.0 - level : level;
        return float(convention.nearDistance +
                     towardFar * (convention.farDistance - convention.nearDistance));
    }
    }
    return value;
}

double valueOfDistance(double distance, const DepthConvention &convention) {
    switch (convention.kind) {
    case DepthKind::Distance:
        return distance;
    case DepthKind::Inverse:
        return 1.0 / distance;
    case DepthKind::Map: {
        const double towardFar = (distance - convention.nearDistance) /
                                 (convention.farDistance - convention.nearDistance);
        return convention.whiteNear ? 1.0 - towardFar : towardFar;
    }
    }
    return distance;
}

void convertToDistances(DepthImage &depth, const DepthConvention &convention) {
    checkDepthConvention(convention);
    if (convention.kind == DepthKind::Distance)
        return;
    constexpr size_t block = size_t(1) << 18;
    float *values = depth.depth.data();
    const size_t count = depth.depth.size();
    // Rounds up, so 600000 values make 3 parts, the last one short. Parts write separate ranges
    // and need no lock.
    runParts((count + block - 1) / block, [&](size_t part) {
        const size_t end = std::min(count, (part + 1) * block);
        for (size_t i = part * block; i < end; ++i)
            values[i] = distanceOf(values[i], convention);
    });
}

} // namespace cli::image
