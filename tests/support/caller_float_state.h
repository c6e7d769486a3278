// The floating-point state a host may leave when it calls the module, and what
// the host finds when the call returns. The module is an x87 DLL on 32-bit
// Windows and computes with SSE elsewhere on x86, so each build tests the unit
// its module uses: the x87 control word, or MXCSR.
#ifndef LENSMIST_TESTS_SUPPORT_CALLER_FLOAT_STATE_H
#define LENSMIST_TESTS_SUPPORT_CALLER_FLOAT_STATE_H

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct CallerFloatState {
    const char *name;
    uint32_t control; // x87 control word or MXCSR, with no exception flag set
};

// What the caller finds after a call: its control word, the exception flags
// then set (with ES on the x87, an exception pending) and, on the x87, whether
// the register stack is empty.
struct StateAfterCall {
    uint32_t control;
    uint32_t flags;
    bool stackEmpty;
};

// Hostile states for this build's unit (precision 24 and 64 bits, each
// rounding mode and every exception unmasked on the x87; each rounding mode,
// flush-to-zero with denormals-are-zero and every exception unmasked with
// SSE); empty where the module uses neither.
const std::vector<CallerFloatState> &hostileFloatStates();

// "x87 control word 0x037F" or "MXCSR 0x1F80".
std::string describe(const CallerFloatState &state);

// Runs `call` with the caller's state set to `state`, then gives the test its
// own state back.
class CallerFloatStateScope {
public:
    explicit CallerFloatStateScope(const CallerFloatState &state);
    ~CallerFloatStateScope();
    CallerFloatStateScope(const CallerFloatStateScope &) = delete;
    CallerFloatStateScope &operator=(const CallerFloatStateScope &) = delete;

    // The state as the call left it; taken before the test's own comes back.
    StateAfterCall after();

private:
    uint32_t ownControl_;
    bool taken_ = false;
    StateAfterCall after_{};
};

template <typename Call>
StateAfterCall callWithFloatState(const CallerFloatState &state, Call &&call) {
    CallerFloatStateScope scope(state);
    call();
    return scope.after();
}

} // namespace testing_support

#endif
