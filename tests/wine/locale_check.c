/* The Windows side of the locale the Wine scripts ask for: the ANSI code page
   is Windows-1252, the host's text, and the Unix side's text is UTF-8, so that
   the one argument, given by the test as UTF-8, arrives as the characters it
   names (with no such locale on the machine, Wine reads every byte past ASCII
   as garbage). Prints what it found; exits 0 only when both hold. */
#include <windows.h>

#include <stdio.h>
#include <wchar.h>

static const wchar_t EXPECTED[] = L"caf\u00e9 \u00fcber \u00e6";

int main(void) {
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    const UINT ansi = GetACP();
    const int textFine = words != NULL && count == 2 && wcscmp(words[1], EXPECTED) == 0;
    printf("ANSI code page %u (1252 expected)\n", ansi);
    printf("argument:");
    for (const wchar_t *c = count == 2 ? words[1] : L""; *c; ++c)
        printf(" %04x", (unsigned)*c);
    printf(" (%s)\n", textFine ? "as given" : "not the UTF-8 text given");
    if (!textFine)
        printf("the Unix side's text is not UTF-8: is the locale of scripts/wine-run.sh "
               "missing? scripts/install-deps.sh makes it\n");
    return ansi == 1252 && textFine ? 0 : 1;
}
