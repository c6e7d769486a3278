/*
 * Puts the processor's floating-point control state into an unusual setting for the life of a
 * scope and records what the code run inside it leaves behind. The constructor keeps the caller's
 * control value before loading the new one, and the destructor puts it back. Each supported unit
 * has its own state list and access functions under the same names; on other targets the list is
 * empty, so a loop over it runs no case.
 */
#include "caller_float_state.h"

#include <cstdio>

namespace testing_support {

#if defined(_WIN32) && defined(__i386__)
#define LENSMIST_TEST_X87 1
#elif defined(__x86_64__) || defined(__i386__)
#define LENSMIST_TEST_SSE 1
#endif

namespace {

#if defined(LENSMIST_TEST_X87)

// Control word: exception masks in bits 0-5, bit 6 reserved (set), precision
// in bits 8-9 (00: 24 bits, 10: 53, 11: 64), rounding in bits 10-11 (00:
// nearest, 01: down, 10: up, 11: toward zero).
const std::vector<CallerFloatState> STATES = {
    {"precision 24 bits", 0x007F},
    {"precision 64 bits", 0x037F},
    {"rounding down", 0x067F},
    {"rounding up", 0x0A7F},
    {"rounding toward zero", 0x0E7F},
    {"every exception unmasked", 0x0240},
    {"precision 24 bits, toward zero, every exception unmasked", 0x0C40},
    {"precision 64 bits, down, every exception unmasked", 0x0740},
};

uint32_t currentControl() {
    uint16_t control;
    __asm__ __volatile__("fnstcw %0" : "=m"(control));
    return control;
}

void setControl(uint32_t control) {
    const uint16_t word = static_cast<uint16_t>(control);
    // Pending exception flags are cleared first: if the new word unmasks an exception whose flag
    // is still set, the next floating-point instruction would trap.
    __asm__ __volatile__("fnclex\n\tfldcw %0" : : "m"(word) : "memory");
}

StateAfterCall currentState() {
    struct {
        uint32_t control, status, tags, rest[4];
    } environment;
    // FNSTENV masks every exception afterwards; FLDENV puts the state back as read.
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(environment) : : "memory");
    // The mask 0xBF keeps the six exception flags and the error summary but leaves out bit 6, the
    // stack fault. Each register has two tag bits, and both are set when it is empty, so 0xFFFF
    // means an empty stack.
    return {environment.control & 0xFFFFu, environment.status & 0xBFu,
            (environment.tags & 0xFFFFu) == 0xFFFFu};
}

#elif defined(LENSMIST_TEST_SSE)

// MXCSR: flags in bits 0-5, denormals-are-zero in bit 6, masks in bits 7-12,
// rounding in bits 13-14 (as the x87's), flush-to-zero in bit 15.
const std::vector<CallerFloatState> STATES = {
    {"rounding down", 0x3F80},
    {"rounding up", 0x5F80},
    {"rounding toward zero", 0x7F80},
    {"flush-to-zero and denormals-are-zero", 0x9FC0},
    {"every exception unmasked", 0x0000},
    {"toward zero, flush-to-zero, denormals-are-zero, every exception unmasked", 0xE040},
};

uint32_t currentControl() {
    uint32_t mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    // The flags in the low six bits are dropped, so control values compare equal whatever was
    // computed in between, and loading such a value later clears the flags.
    return mxcsr & ~0x3Fu;
}

void setControl(uint32_t control) {
    __asm__ __volatile__("ldmxcsr %0" : : "m"(control) : "memory");
}

StateAfterCall currentState() {
    uint32_t mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    // The SSE registers form no stack that a call could leave filled, so the last value is simply
    // true.
    return {mxcsr & ~0x3Fu, mxcsr & 0x3Fu, true};
}

#else

const std::vector<CallerFloatState> STATES;
uint32_t currentControl() {
    return 0;
}
void setControl(uint32_t) {}
StateAfterCall currentState() {
    return {0, 0, true};
}

#endif

} // namespace

const std::vector<CallerFloatState> &hostileFloatStates() {
    return STATES;
}

std::string describe(const CallerFloatState &state) {
    // snprintf cuts a longer text to 95 characters and a zero byte.
    char text[96];
#if defined(LENSMIST_TEST_X87)
    std::snprintf(text, sizeof text, "%s (x87 control word 0x%04X)", state.name,
                  static_cast<unsigned>(state.control));
#else
    std::snprintf(text, sizeof text, "%s (MXCSR 0x%04X)", state.name,
                  static_cast<unsigned>(state.control));
#endif
    return text;
}

CallerFloatStateScope::CallerFloatStateScope(const CallerFloatState &state)
    : ownControl_(currentControl()) {
    setControl(state.control);
}

// The first call takes the reading and later ones repeat it. Call it right after the code under
// test, before other floating-point work can raise flags of its own.
StateAfterCall CallerFloatStateScope::after() {
    if (!taken_) {
        after_ = currentState();
        taken_ = true;
    }
    return after_;
}

CallerFloatStateScope::~CallerFloatStateScope() {
    // Has to come before the control value is restored, because setControl clears the flags.
    after();
    setControl(ownControl_);
}

} // namespace testing_support
