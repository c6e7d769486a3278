// The machine's memory bandwidth, measured: the bound the benchmarks set their
// figures beside.
#ifndef LENSMIST_BENCH_MEMORY_BANDWIDTH_H
#define LENSMIST_BENCH_MEMORY_BANDWIDTH_H

namespace bench {

// Bytes a second read and written together when `threads` threads each copy
// their share of a buffer far larger than the caches (best of `runs`).
double memoryBandwidth(int threads, int runs = 5);

} // namespace bench

#endif
