/* A DLL built the way the plug-in must not be: SSE2 code, cmov, a TLS
 * variable and the C runtime (msvcrt.dll). The DLL check must reject it and
 * name these functions. */
#include <stdlib.h>

__declspec(dllexport) double scaledBySse(double value, int factor) {
    return value * factor;
}

__declspec(dllexport) int largerByCmov(int a, int b) {
    return a > b ? a : b;
}

static __thread int perThread;

__declspec(dllexport) int countPerThread(void) {
    return ++perThread;
}

__declspec(dllexport) void *allocateFromRuntime(size_t bytes) {
    return malloc(bytes);
}
