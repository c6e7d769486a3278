#include <windows.h>

// Loading and unloading run nothing of the module's own.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
