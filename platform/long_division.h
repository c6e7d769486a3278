// Unsigned 64-bit division from 32-bit operations alone, for the freestanding
// Windows module, whose compiler calls a runtime helper for every 64-bit '/'
// and '%'. The same code is built and tested natively.
#ifndef LENSMIST_PLATFORM_LONG_DIVISION_H
#define LENSMIST_PLATFORM_LONG_DIVISION_H

#include <stdint.h>

namespace platform {

// dividend / divisor, with dividend % divisor in `remainder`; divisor != 0.
uint64_t divideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t &remainder);

} // namespace platform

#endif
