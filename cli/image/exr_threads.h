// The OpenEXR library's threads are the tool's own work pool (cli/base/work_pool.h):
// blocks of lines are decoded and encoded by its helpers, as many as -j allows.
#ifndef LENSMIST_CLI_IMAGE_EXR_THREADS_H
#define LENSMIST_CLI_IMAGE_EXR_THREADS_H

namespace cli::image::detail {

// Once per process, before the library's first file; leaves alone a pool an
// application set up before.
void useWorkPoolForExr();

} // namespace cli::image::detail

#endif
