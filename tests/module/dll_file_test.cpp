// The plug-in file itself, as Windows sees it: its one export, its imports and
// its version resource.
#if defined(_WIN32)
#include "harness/module_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace {

// Holds one reference to the loaded DLL for as long as the object lives. An HMODULE is the address
// where the image is mapped, so the PE headers can be read straight from memory through it.
struct LoadedImage {
    HMODULE module = LoadLibraryA(harness::defaultModulePath().c_str());
    ~LoadedImage() { FreeLibrary(module); }
    unsigned char *base() const { return reinterpret_cast<unsigned char *>(module); }
    IMAGE_NT_HEADERS *nt() const {
        return reinterpret_cast<IMAGE_NT_HEADERS *>(
            base() + reinterpret_cast<IMAGE_DOS_HEADER *>(base())->e_lfanew);
    }
    // An RVA is an offset from the image base as mapped, not a position in the file, so adding the
    // base is all the conversion needed.
    template <typename T> T *at(DWORD rva) const { return reinterpret_cast<T *>(base() + rva); }
};

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string versionString(const std::vector<char> &info, const char *name) {
    std::string path = std::string("\\StringFileInfo\\040904b0\\") + name;
    char *text = nullptr;
    UINT length = 0;
    // On success the pointer leads into the info buffer itself, so the text is copied into a
    // string before returning. A missing entry gives a marker that the comparison in the test then
    // prints.
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void **>(&text), &length) ||
        text == nullptr)
        return "<missing>";
    return std::string(text);
}

} // namespace

TEST(DllFile, ExportsOnlyTheDescriptorAsDataAtOrdinalOne) {
    LoadedImage image;
    ASSERT_NE(image.module, nullptr);
    const IMAGE_DATA_DIRECTORY &dir =
        image.nt()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // A zero address means there is no export directory; going on would read the DOS header as if
    // it were one.
    ASSERT_NE(dir.VirtualAddress, 0u);
    auto *exports = image.at<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
    EXPECT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 1u);
    ASSERT_EQ(exports->NumberOfNames, 1u);
    EXPECT_STREQ(image.at<const char>(image.at<DWORD>(exports->AddressOfNames)[0]), "_mod_descrip");
    EXPECT_EQ(image.at<WORD>(exports->AddressOfNameOrdinals)[0], 0u); // ordinal Base + 0 = 1
    // The name's ordinal entry is 0, so slot 0 of the address table holds the RVA of the
    // descriptor.
    const DWORD target = image.at<DWORD>(exports->AddressOfFunctions)[0];
    EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(image.module, "_mod_descrip")),
              reinterpret_cast<void *>(image.base() + target));

    // Data, not code: the export lies in a section that cannot be executed.
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(image.nt());
    bool found = false;
    for (WORD i = 0; i < image.nt()->FileHeader.NumberOfSections; ++i, ++section) {
        // The section covers a half-open range: an address equal to its start plus its size
        // already lies outside.
        if (target >= section->VirtualAddress &&
            target < section->VirtualAddress + section->Misc.VirtualSize) {
            found = true;
            EXPECT_EQ(section->Characteristics & IMAGE_SCN_MEM_EXECUTE, 0u);
        }
    }
    EXPECT_TRUE(found);
}

TEST(DllFile, ImportsOnlyKernel32AndCarriesNoTlsForWindows95) {
    LoadedImage image;
    ASSERT_NE(image.module, nullptr);
    // The reference to the 32-bit header type binds only in a 32-bit build; in a 64-bit one
    // OptionalHeader has another type and this line does not compile.
    const IMAGE_OPTIONAL_HEADER32 &header = image.nt()->OptionalHeader;
    const IMAGE_DATA_DIRECTORY &dir = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::set<std::string> dlls;
    // The import table has no count here; it ends at a descriptor whose Name is zero.
    for (auto *desc = image.at<IMAGE_IMPORT_DESCRIPTOR>(dir.VirtualAddress); desc->Name != 0;
         ++desc)
        dlls.insert(lower(image.at<const char>(desc->Name)));
    // DLL names are not case-sensitive on Windows, so they were lowered first, and the set folds
    // repeated descriptors for one DLL into a single name.
    EXPECT_EQ(dlls, (std::set<std::string>{"kernel32.dll"}));
    // A zero address means the image has no TLS directory.
    EXPECT_EQ(header.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS].VirtualAddress, 0u);
    EXPECT_EQ(header.MajorSubsystemVersion, 4);
    EXPECT_EQ(header.MinorSubsystemVersion, 0);
    EXPECT_EQ(image.nt()->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(image.nt()->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
}

TEST(DllFile, CarriesTheVersionResource) {
    const std::string path = harness::defaultModulePath();
    DWORD ignored = 0;
    // The size call sets its second argument to zero and carries no information in it, hence the
    // name.
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    EXPECT_EQ(versionString(info, "FileDescription"), "Lightwave 5.0 Lensmist Plugin");
    EXPECT_EQ(versionString(info, "CompanyName"), "Velmoras");
    EXPECT_EQ(versionString(info, "ProductName"), "Velmoras Lensmist for Lightwave 5.0");
    EXPECT_EQ(versionString(info, "FileVersion"), "1.0.0.1");
    EXPECT_EQ(versionString(info, "ProductVersion"), "1.0.0.1");
}

TEST(DllFile, LoadsAndUnloadsWithoutRunningModuleCode) {
    for (int round = 0; round < 3; ++round) {
        HMODULE module = LoadLibraryA(harness::defaultModulePath().c_str());
        // LoadLibrary also gives null when the DLL's entry function returns FALSE, which is the
        // case the message names.
        ASSERT_NE(module, nullptr) << "the entry function refused the load";
        // Each load is matched by one FreeLibrary, so the reference count returns to its old value
        // before the next round.
        EXPECT_TRUE(FreeLibrary(module));
    }
}
#endif
