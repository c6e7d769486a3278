// The module's floating-point state: entering sets it whatever the caller
// left, and leaving gives the caller its state back exactly, its own flags
// kept and those raised inside gone. The Windows test links the x87 build of
// the guard, as the plug-in has it; elsewhere on x86 the SSE one.
#include "platform/float_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct State {
    uint32_t control;
    uint32_t flags;
};

#if defined(_WIN32) && defined(__i386__)

constexpr uint32_t MODULE_CONTROL = 0x027F; // nearest, 53 bits, every exception masked

struct X87Environment {
    uint32_t control, status, tags, rest[4];
};

State current() {
    X87Environment environment;
    __asm__ __volatile__("fnstenv %0\n\tfldenv %0" : "=m"(environment) : : "memory");
    return {environment.control & 0xFFFFu, environment.status & 0xFFu};
}

// Exception flags in bits 0-5 of the status word; ES (bit 7) with any of them unmasked.
void set(const State &state) {
    X87Environment environment;
    __asm__ __volatile__("fnstenv %0" : "=m"(environment) : : "memory");
    environment.control = state.control;
    const uint32_t pending = state.flags & ~state.control & 0x3Fu;
    environment.status = (environment.status & ~0xFFu) | state.flags | (pending != 0 ? 0x80u : 0);
    __asm__ __volatile__("fldenv %0" : : "m"(environment) : "memory");
}

// 1 / 0 and 1 / 3: the zero-divide and precision flags.
void raiseFlags() {
    const double three = 3.0;
    __asm__ __volatile__("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)\n\t"
                         "fld1\n\tfdivl %0\n\tfstp %%st(0)"
                         :
                         : "m"(three)
                         : "memory");
}

const State CALLERS[] = {
    {0x037F, 0x00},        // the default after FNINIT: 64 bits
    {0x0C7F, 0x20},        // 24 bits toward zero, precision flag set
    {0x0240, 0x00},        // every exception unmasked
    {0x067F, 0x01 | 0x20}, // rounding down, invalid and precision flags set
};

#elif defined(__x86_64__) || defined(__i386__)

constexpr uint32_t MODULE_CONTROL = 0x1F80; // nearest, every exception masked, no FTZ or DAZ

State current() {
    uint32_t mxcsr;
    __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
    return {mxcsr & ~0x3Fu, mxcsr & 0x3Fu};
}

void set(const State &state) {
    const uint32_t mxcsr = state.control | state.flags;
    __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}

void raiseFlags() {
    double one = 1.0;
    double three = 3.0;
    const double zero = 0.0;
    __asm__ __volatile__("divsd %2, %0\n\tdivsd %3, %1"
                         : "+x"(one), "+x"(three)
                         : "x"(zero), "x"(three));
}

const State CALLERS[] = {
    {0x1F80, 0x00},        // the default
    {0x9FC0, 0x20},        // flush-to-zero and denormals-are-zero, precision flag set
    {0x0000, 0x00},        // every exception unmasked
    {0x7F80, 0x01 | 0x20}, // toward zero, invalid and precision flags set
};

#endif

} // namespace

#if defined(__x86_64__) || defined(__i386__)

TEST(ModuleFloatState, SetsItsOwnStateAndGivesTheCallersBackExactly) {
    const State own = current();
    for (const State &caller : CALLERS) {
        SCOPED_TRACE(caller.control);
        State inside{};
        State raised{};
        State after{};
        set(caller);
        {
            const platform::ModuleFloatState floatState;
            inside = current();
            raiseFlags();
            raised = current();
        }
        after = current();
        set(own);

        EXPECT_EQ(inside.control, MODULE_CONTROL);
        EXPECT_EQ(inside.flags, 0u) << "the caller's flags are not the module's";
        EXPECT_NE(raised.flags, 0u) << "the flags were not raised";
        EXPECT_EQ(after.control, caller.control);
        EXPECT_EQ(after.flags, caller.flags);
    }
}

TEST(ModuleFloatState, NestsAsTheModuleCallsItselfThroughTheHost) {
    const State own = current();
    const State caller = CALLERS[1];
    State between{};
    State after{};
    set(caller);
    {
        const platform::ModuleFloatState outer;
        raiseFlags();
        { const platform::ModuleFloatState inner; }
        between = current();
    }
    after = current();
    set(own);
    EXPECT_EQ(between.control, MODULE_CONTROL);
    EXPECT_NE(between.flags, 0u) << "the inner guard dropped the outer's flags";
    EXPECT_EQ(after.control, caller.control);
    EXPECT_EQ(after.flags, caller.flags);
}

#endif
