/*
 * Reduces a frame's depth values to a range and a count of invalid samples, compares the focus
 * depths with that range, and merges the resulting warnings so that each text appears once with
 * its frames. Data runs from summarizeDepth through noteFrameWarnings into RunWarnings::note, and
 * lines() builds the sentences at the end. The text is the key that merges frames, so whatever
 * varies by frame belongs in the detail. Pixel loops run in parts on the work pool, each filling
 * its own slot; RunWarnings takes no lock.
 */
#include "cli/plan/run_warnings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli/base/work_pool.h"
#include "cli/scene/focus_points.h"
#include "cli/scene/host_text.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <numeric>
#include <sstream>

namespace cli {

namespace {

// Six significant digits, not six decimals: 2.5 stays "2.5", and 1234567 becomes "1.23457e+06".
std::string numberText(double value) {
    std::ostringstream text;
    text.precision(6);
    text << value;
    return text.str();
}

std::string focusName(const std::string &hostName, const char *which) {
    if (hostName == NEAR_DEPTH_OBJECT || hostName == FAR_DEPTH_OBJECT)
        return std::string("the ") + which + " focus depth";
    return std::string("the ") + which + " focus object \"" + utf8Of(hostName) + "\"";
}

// The pass's values as the user's convention names them.
std::string valuesText(const DepthSummary &depth) {
    const std::string range = numberText(depth.lowest) + " to " + numberText(depth.highest);
    switch (depth.convention.kind) {
    case cli::image::DepthKind::Inverse:
        return "values of 1/distance from " + range;
    case cli::image::DepthKind::Map: {
        const std::string nearEnd = numberText(depth.convention.nearDistance);
        const std::string farEnd = numberText(depth.convention.farDistance);
        return "map levels from " + range + " (" +
               (depth.convention.whiteNear ? "1 is depth " + nearEnd + ", 0 is depth " + farEnd
                                           : "0 is depth " + nearEnd + ", 1 is depth " + farEnd) +
               ")";
    }
    // Stored distances need no explanation, so the bare range is returned below.
    case cli::image::DepthKind::Distance:
        break;
    }
    return range;
}

// Gives the focus depth again in the pass's own unit, so that it can be compared with the range
// valuesText prints. A distance pass needs no second figure and gets an empty string.
std::string focusValueText(double focusDepth, const DepthSummary &depth) {
    const double value = cli::image::valueOfDistance(focusDepth, depth.convention);
    switch (depth.convention.kind) {
    case cli::image::DepthKind::Inverse:
        return " (1/distance " + numberText(value) + ")";
    case cli::image::DepthKind::Map:
        return " (map level " + numberText(value) + ")";
    case cli::image::DepthKind::Distance:
        break;
    }
    return "";
}

void noteOutsideRange(RunWarnings &warnings, const std::string &name, double focusDepth,
                      const DepthSummary &depth, std::optional<int> frame) {
    // With no finite sample the range is still its 0 to 0 default, and nearly every focus depth
    // would be reported as outside it.
    if (!depth.anyFinite)
        return;
    const double ends[2] = {cli::image::distanceOf(float(depth.lowest), depth.convention),
                            cli::image::distanceOf(float(depth.highest), depth.convention)};
    // The lowest value need not be the nearest: 1/distance values from 0.1 to 0.5 mean distances
    // of 10 and 2, so the two ends are sorted after conversion.
    const double nearest = std::min(ends[0], ends[1]), farthest = std::max(ends[0], ends[1]);
    // A distance pass is compared with its stored range, the other kinds with the converted ends.
    // Both bounds are inclusive, so a focus exactly at an end gives no warning.
    if (depth.convention.kind == cli::image::DepthKind::Distance
            ? focusDepth >= depth.lowest && focusDepth <= depth.highest
            : focusDepth >= nearest && focusDepth <= farthest)
        return;
    warnings.note(name + " lies outside the depth pass's range", frame,
                  "at depth " + numberText(focusDepth) + focusValueText(focusDepth, depth) +
                      ", the pass holds " + valuesText(depth));
}

std::string pixelsText(uint64_t count) {
    return std::to_string(count) + (count == 1 ? " pixel" : " pixels");
}

// One block's part of the summary: its invalid samples and the range of its finite ones.
struct DepthBlock {
    // The infinities are the neutral start for min and max: a block without finite samples changes
    // nothing when merged, and its lowest stays above its highest.
    uint64_t invalid = 0;
    float lowest = INFINITY;
    float highest = -INFINITY;
};

// Four values at a time where the processor allows, each lane judged as
// isInvalidDepthValue and std::isfinite judge a value.
DepthBlock summarizeBlock(const float *values, size_t count,
                          const cli::image::DepthConvention &convention) {
    // 32 bits are enough because summarizeDepth passes at most DEPTH_BLOCK values, which also
    // bounds each lane's count in the vector loop.
    uint32_t invalid = 0;
    float lowest = INFINITY, highest = -INFINITY;
    size_t i = 0;
#if defined(__SSE2__)
    const bool inverse = convention.kind == cli::image::DepthKind::Inverse;
    const __m128 infinity = _mm_set1_ps(INFINITY), minusInfinity = _mm_set1_ps(-INFINITY);
    // All bits but the sign: an AND with it yields the absolute value.
    const __m128 signless = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // All ones for 1/distance, all zeros otherwise, so the negative test below takes effect for
    // the one kind without a branch in the loop.
    const __m128 negativeIsBad = inverse ? _mm_castsi128_ps(_mm_set1_epi32(-1)) : _mm_setzero_ps();
    __m128 low = infinity, high = minusInfinity;
    __m128i bads = _mm_setzero_si128();
    for (; i + 4 <= count; i += 4) {
        const __m128 value = _mm_loadu_ps(values + i);
        // A value compares as unordered with itself only when it is NaN. Negative zero is not
        // below zero, so it is not counted as bad.
        const __m128 bad =
            _mm_or_ps(_mm_cmpunord_ps(value, value),
                      _mm_and_ps(negativeIsBad, _mm_cmplt_ps(value, _mm_setzero_ps())));
        // An absolute value below infinity rules out both infinities. An infinity that is not bad
        // is therefore neither counted as invalid nor let into the range.
        const __m128 counted =
            _mm_andnot_ps(bad, _mm_cmplt_ps(_mm_and_ps(value, signless), infinity));
        // A true lane has all bits set, which is -1 as an integer, so subtracting the mask adds
        // one to that lane's count.
        bads = _mm_sub_epi32(bads, _mm_castps_si128(bad));
        // Lanes that do not count are replaced by +infinity here, and by -infinity for the
        // maximum, so that they never win and no NaN reaches the min or max.
        low = _mm_min_ps(_mm_or_ps(_mm_and_ps(counted, value), _mm_andnot_ps(counted, infinity)),
                         low);
        high = _mm_max_ps(
            _mm_or_ps(_mm_and_ps(counted, value), _mm_andnot_ps(counted, minusInfinity)), high);
    }
    // _mm_store_ps and _mm_store_si128 need addresses aligned to 16 bytes.
    alignas(16) float lows[4], highs[4];
    alignas(16) uint32_t counts[4];
    _mm_store_ps(lows, low);
    _mm_store_ps(highs, high);
    _mm_store_si128(reinterpret_cast<__m128i *>(counts), bads);
    for (int lane = 0; lane < 4; ++lane) {
        invalid += counts[lane];
        lowest = std::min(lowest, lows[lane]);
        highest = std::max(highest, highs[lane]);
    }
#endif
    // Takes what the vector loop left: of 10 values, 8 go four at a time and the last 2 here.
    // Without SSE2, i is still 0 and this loop does all the work. Both loops must judge a value
    // alike, or the result would depend on its position.
    for (; i < count; ++i) {
        const float value = values[i];
        if (cli::image::isInvalidDepthValue(value, convention)) {
            ++invalid;
        } else if (std::isfinite(value)) {
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    return {invalid, lowest, highest};
}

constexpr size_t DEPTH_BLOCK = size_t(1) << 18;

} // namespace

DepthSummary summarizeDepth(const std::vector<float> &depth,
                            const cli::image::DepthConvention &convention) {
    // Rounded up so that a partial block counts: 300000 values make 2 blocks, the second holding
    // 37856. An empty pass makes none.
    std::vector<DepthBlock> blocks((depth.size() + DEPTH_BLOCK - 1) / DEPTH_BLOCK);
    // Each part writes only its own element of a vector sized beforehand, so no lock is needed.
    // The merge below relies on all parts being finished when runParts returns.
    runParts(blocks.size(), [&](size_t part) {
        const size_t first = part * DEPTH_BLOCK;
        blocks[part] = summarizeBlock(depth.data() + first,
                                      std::min(DEPTH_BLOCK, depth.size() - first), convention);
    });
    DepthSummary summary;
    summary.convention = convention;
    DepthBlock whole;
    for (const DepthBlock &block : blocks) {
        whole.invalid += block.invalid;
        whole.lowest = std::min(whole.lowest, block.lowest);
        whole.highest = std::max(whole.highest, block.highest);
    }
    summary.nanPixels = whole.invalid;
    // False when no finite value was seen, since +infinity is not <= -infinity; the summary then
    // keeps its zeros instead of infinities.
    summary.anyFinite = whole.lowest <= whole.highest;
    if (summary.anyFinite) {
        summary.lowest = whole.lowest;
        summary.highest = whole.highest;
    }
    return summary;
}

void RunWarnings::note(const std::string &text, std::optional<int> frame, const std::string &detail,
                       uint64_t count) {
    // try_emplace leaves an existing record untouched, and `added` is true just the first time.
    // The map sorts by text, so order_ is what remembers the order of arrival.
    auto [at, added] = records_.try_emplace(text);
    if (added)
        order_.push_back(text);
    Record &record = at->second;
    if (frame)
        record.frames.insert(*frame);
    // Frames may be noted out of order: if 7, 3 and 5 arrive, the detail of 7 is replaced by that
    // of 3, and 5 changes nothing. Among notes without a frame, the first detail stays.
    if (!detail.empty() &&
        (record.detail.empty() || (frame && record.detailFrame && *frame < *record.detailFrame))) {
        record.detail = detail;
        record.detailFrame = frame;
    }
    record.count += count;
}

std::vector<std::string> RunWarnings::lines() const {
    std::vector<std::string> lines;
    for (const std::string &text : order_) {
        const Record &record = records_.at(text);
        std::string line = text;
        if (record.frames.empty()) {
            if (!record.detail.empty())
                line += ": " + record.detail;
            if (record.count > 0)
                line += " (" + pixelsText(record.count) + ")";
        } else {
            // With several frames a line reads like "text in frames 1-3, 7 (12 pixels in all); in
            // frame 1: detail": the count is the sum, while the detail belongs to the one frame
            // named.
            line += (record.frames.size() == 1 ? " in frame " : " in frames ") +
                    frameListText(record.frames);
            if (record.count > 0)
                line += " (" + pixelsText(record.count) +
                        (record.frames.size() == 1 ? "" : " in all") + ")";
            if (!record.detail.empty())
                line += record.frames.size() == 1
                            ? ": " + record.detail
                            : "; in frame " + std::to_string(*record.detailFrame) + ": " +
                                  record.detail;
        }
        lines.push_back(line);
    }
    return lines;
}

void noteFrameWarnings(RunWarnings &warnings, const harness::FilterSettings &settings,
                       const FrameFocus &focus, const DepthSummary &depth,
                       std::optional<int> frame) {
    const std::string near = focusName(settings.nearName, "near");
    const std::string far = focusName(settings.farName, "far");
    // Equal depths do not warn. Both focuses must be found, as the depth of one that was not has
    // no meaning here.
    if (focus.nearFound && focus.farFound && focus.nearDepth > focus.farDepth)
        warnings.note(near + " lies behind " + far + ", so no pixel can stay sharp", frame,
                      "depth " + numberText(focus.nearDepth) + " behind " +
                          numberText(focus.farDepth));
    if (focus.nearFound)
        noteOutsideRange(warnings, near, focus.nearDepth, depth, frame);
    if (focus.farFound)
        noteOutsideRange(warnings, far, focus.farDepth, depth, frame);
    // Needs anyFinite, like the range test above. A level of exactly 0 or 1 is within the map.
    if (depth.convention.kind == cli::image::DepthKind::Map && depth.anyFinite &&
        (depth.lowest < 0.0 || depth.highest > 1.0))
        warnings.note(
            "the depth map holds levels outside 0 to 1, which count as its nearer "
            "or farther end",
            frame, "levels from " + numberText(depth.lowest) + " to " + numberText(depth.highest));
    // No detail is passed: the count says it all, and note adds it up over the frames.
    if (depth.nanPixels > 0)
        warnings.note(depth.convention.kind == cli::image::DepthKind::Inverse
                          ? "the depth pass holds NaN (not a number) or negative values of "
                            "1/distance, which stay sharp"
                          : "the depth pass holds NaN (not a number) pixels, which stay sharp",
                      frame, "", depth.nanPixels);
}

uint64_t sharpPixelCount(const FocusRule &rule, const std::vector<float> &depth) {
    // In parts on the work pool: a frame's depths take a division each.
    constexpr size_t PART = size_t(1) << 16;
    const size_t parts = (depth.size() + PART - 1) / PART;
    std::vector<uint64_t> sharp(parts, 0);
    runParts(parts, [&](size_t part) {
        const size_t end = std::min(depth.size(), (part + 1) * PART);
        uint64_t count = 0;
        // Each test adds 0 or 1, and blurRadius is not worked out for a pixel already known to be
        // in focus. The end is clipped to the data because the last part may be short.
        for (size_t i = part * PART; i < end; ++i)
            count += isInFocus(rule, depth[i]) || blurRadius(rule, depth[i]) == 0;
        sharp[part] = count;
    });
    // The uint64_t start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(sharp.begin(), sharp.end(), uint64_t{0});
}

void noteFewSharp(RunWarnings &warnings, uint64_t sharp, uint64_t total, const std::string &advice,
                  std::optional<int> frame) {
    // For 1920 x 1080, 2073600 pixels, the limit is 2073.6: 2073 sharp pixels warn and 2074 do
    // not. An empty frame never warns. The text below spells the share out as 0.1%, so it must
    // change together with FEW_SHARP_FRACTION.
    if (total == 0 || static_cast<double>(sharp) >= FEW_SHARP_FRACTION * static_cast<double>(total))
        return;
    warnings.note("fewer than 0.1% of the pixels stay sharp", frame,
                  std::to_string(sharp) + " of " + std::to_string(total) + "; " + advice);
}

std::string frameListText(const std::set<int> &frames) {
    std::string text;
    // The inner loop moves `at` past a whole run, so there is no step here. For 1, 2, 3, 7 it
    // stops at 7 with last at 3, giving "1-3", and the next round adds ", 7". The set being sorted
    // and free of duplicates is what makes the +1 test sufficient.
    for (auto at = frames.begin(); at != frames.end();) {
        const int first = *at;
        int last = first;
        for (++at; at != frames.end() && *at == last + 1; ++at)
            last = *at;
        if (!text.empty())
            text += ", ";
        text += std::to_string(first);
        if (last != first)
            text += "-" + std::to_string(last);
    }
    return text;
}

} // namespace cli
