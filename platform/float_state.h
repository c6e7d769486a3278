// The module's own floating-point state. Every entry that computes in floating
// point runs inside a ModuleFloatState: it keeps the caller's environment, sets
// round to nearest with every exception masked (on the x87 also 53-bit
// precision; with SSE no flush to zero and no denormals-are-zero), and on
// leaving gives the caller's environment back exactly, so that the flags the
// module raised are gone and those the caller had are kept. On the x87 this
// gives back the caller's tag word too, so an entry kept this way returns no
// floating-point value (that would come back in ST(0)).
#ifndef LENSMIST_PLATFORM_FLOAT_STATE_H
#define LENSMIST_PLATFORM_FLOAT_STATE_H

namespace platform {

// Room for the saved environment: the x87's 28-byte FNSTENV image, MXCSR, or
// the C library's fenv_t.
struct SavedFloatState {
    alignas(16) unsigned char bytes[32];
};

void enterModuleFloatState(SavedFloatState &saved);
void leaveModuleFloatState(const SavedFloatState &saved);

class ModuleFloatState {
public:
    ModuleFloatState() { enterModuleFloatState(saved_); }
    ~ModuleFloatState() { leaveModuleFloatState(saved_); }
    ModuleFloatState(const ModuleFloatState &) = delete;
    ModuleFloatState &operator=(const ModuleFloatState &) = delete;

private:
    SavedFloatState saved_;
};

// The value rounded to IEEE double, range and precision. Where arithmetic runs
// wider than double (the x87 keeps a 15-bit exponent in its registers), a sum
// or difference that overflows double stays finite until stored; the store
// makes it what IEEE double arithmetic gives.
inline double roundedToDouble(double value) {
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
    volatile double stored = value;
    return stored;
#else
    return value;
#endif
}

} // namespace platform

#endif
