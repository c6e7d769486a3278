#include "float_state.h"

#include <stdint.h>
#include <string.h>

#if defined(__i386__) && !defined(__SSE__)
#define LENSMIST_FLOAT_X87 1
#elif defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#define LENSMIST_FLOAT_SSE 1
#else
#include <fenv.h>
#endif

namespace platform {

#if defined(LENSMIST_FLOAT_X87)

namespace {

// Round to nearest, 53-bit precision (bits 8-9 = 10), every exception masked
// (bits 0-5), and the reserved bit 6 as FNINIT leaves it.
constexpr uint16_t MODULE_CONTROL_WORD = 0x027F;

struct X87Environment {
    uint32_t words[7];
};
static_assert(sizeof(X87Environment) <= sizeof(SavedFloatState), "room for FNSTENV");

} // namespace

void enterModuleFloatState(SavedFloatState &saved) {
    // FNSTENV stores control, status and tag words and then masks every
    // exception; FNCLEX drops any flag the caller left, so nothing is pending.
    X87Environment environment;
    const uint16_t control = MODULE_CONTROL_WORD;
    __asm__ __volatile__("fnstenv %0\n\t"
                         "fnclex\n\t"
                         "fldcw %1"
                         : "=m"(environment)
                         : "m"(control)
                         : "memory");
    memcpy(saved.bytes, &environment, sizeof environment);
}

void leaveModuleFloatState(const SavedFloatState &saved) {
    // FLDENV gives back the caller's control word and status flags; the flags
    // raised meanwhile go with the module's status word.
    X87Environment environment;
    memcpy(&environment, saved.bytes, sizeof environment);
    __asm__ __volatile__("fnclex\n\t"
                         "fldenv %0"
                         :
                         : "m"(environment)
                         : "memory");
}

#elif defined(LENSMIST_FLOAT_SSE)

namespace {

// Round to nearest, every exception masked, no flush to zero, no
// denormals-are-zero, no flag set.
constexpr uint32_t MODULE_MXCSR = 0x1F80;

} // namespace

void enterModuleFloatState(SavedFloatState &saved) {
    uint32_t caller;
    const uint32_t module = MODULE_MXCSR;
    __asm__ __volatile__("stmxcsr %0\n\t"
                         "ldmxcsr %1"
                         : "=m"(caller)
                         : "m"(module)
                         : "memory");
    memcpy(saved.bytes, &caller, sizeof caller);
}

void leaveModuleFloatState(const SavedFloatState &saved) {
    // The caller's MXCSR, its flags included: those the module raised are gone.
    uint32_t caller;
    memcpy(&caller, saved.bytes, sizeof caller);
    __asm__ __volatile__("ldmxcsr %0" : : "m"(caller) : "memory");
}

#else

static_assert(sizeof(fenv_t) <= sizeof(SavedFloatState), "room for fenv_t");

void enterModuleFloatState(SavedFloatState &saved) {
    fenv_t caller;
    fegetenv(&caller);
    fesetenv(FE_DFL_ENV);
    memcpy(saved.bytes, &caller, sizeof caller);
}

void leaveModuleFloatState(const SavedFloatState &saved) {
    fenv_t caller;
    memcpy(&caller, saved.bytes, sizeof caller);
    fesetenv(&caller);
}

#endif

} // namespace platform
