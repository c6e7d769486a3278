// A host made of fixed records and plain functions, handed to the module
// directly: no call log, no strings, nothing allocated while it answers.
#ifndef LENSMIST_TESTS_PASS_BARE_HOST_H
#define LENSMIST_TESTS_PASS_BARE_HOST_H

#include "harness/frame_buffers.h"
#include "host/filter_handler.h"
#include "host/scene_services.h"

#include <cstddef>

namespace pass_tests::bare_host {

struct Item {
    ItemId id;
    const char *name;
    double z;
};

// The scene the lookup answers for; the arrays must outlive its use.
void setScene(int32_t renderOptions, const Item *objects, size_t objectCount, const Item *camera);

// Answers "LW Scene Info" and "LW Item Info", null for anything else.
void *lookup(const char *serviceName, int32_t reserved);

// Runs a handler record's processFrame on `frame`, as a host would.
void runFrame(const ImageFilterHandler &handler, void *instance, harness::FrameBuffers &frame,
              ProgressMonitor *monitor = nullptr);

} // namespace pass_tests::bare_host

#endif
