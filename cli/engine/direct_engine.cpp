#include "direct_engine.h"

#include <algorithm>
#include <cstdint>

namespace cli {

// Placeholder kernel (one thread, the window summed sample by sample); the
// summed-area-table kernel replaces it.
lensmist_image::RgbaImage renderDirect(const lensmist_image::RgbaImage &colour,
                                       const lensmist_image::DepthImage &depth,
                                       const FocusRule &rule, bool fields, int /*threads*/) {
    const int w = colour.width, h = colour.height, s = fields ? 2 : 1;
    lensmist_image::RgbaImage out = colour;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t p = static_cast<size_t>(y) * w + x;
            const double d = depth.depth[p];
            if (isInFocus(rule, d))
                continue;
            const int32_t r = blurRadius(rule, d);
            if (r <= 0)
                continue;
            const int64_t kr = r;
            const int k0 = static_cast<int>(-std::min<int64_t>(kr, y / s));
            const int k1 = static_cast<int>(std::min<int64_t>(kr, (h - 1 - y) / s));
            const int i0 = static_cast<int>(-std::min<int64_t>(kr, x));
            const int i1 = static_cast<int>(std::min<int64_t>(kr, w - 1 - x));
            for (int c = 0; c < 3; ++c) {
                int64_t sum = 0, count = 0;
                for (int k = k0; k <= k1; ++k)
                    for (int i = i0; i <= i1; ++i) {
                        sum += colour.pixels[(static_cast<size_t>(y + k * s) * w + x + i) * 4 + c];
                        ++count;
                    }
                out.pixels[p * 4 + c] = static_cast<uint8_t>(sum / count);
            }
        }
    return out;
}

} // namespace cli
