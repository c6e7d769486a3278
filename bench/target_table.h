// The figures of a benchmark beside their targets and the machine's bound, as
// ratios; the figures that miss their targets are named at the end, and the
// program still succeeds.
#ifndef LENSMIST_BENCH_TARGET_TABLE_H
#define LENSMIST_BENCH_TARGET_TABLE_H

#include <string>
#include <vector>

namespace bench {

class TargetTable {
public:
    // A time in seconds that should be at most `target`; `bound` is the time
    // the machine's memory bandwidth allows for the bytes involved (0: none).
    void time(const std::string &name, double seconds, double target, double bound);
    // A ratio that should be at least (atLeast) or at most `target`.
    void ratio(const std::string &name, double value, double target, bool atLeast);
    // A line of explanation under the last figure.
    void note(const std::string &text);

    // The table, then "every figure meets its target" or the ones missed.
    void print(const std::string &title) const;

private:
    struct Row {
        std::string text;
        bool met;
        std::string name;
    };
    std::vector<Row> rows_;
};

} // namespace bench

#endif
