// Settings files and the settings API of the host simulator, all through the
// module's own saveInstance and loadInstance.
#include "golden_blocks.h"
#include "settings_fixture.h"

#include "harness/host_error.h"
#include "harness/settings_file.h"
#include "support/temp_folder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace fs = std::filesystem;
using harness::FilterSettings;
using harness::HostError;
using namespace settings_tests;

namespace {

// Binary mode keeps carriage returns and line feeds as stored, so the tests compare exact bytes. A
// file that cannot be opened gives an empty string.
std::string readFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The stream closes when this returns, so the bytes are written out before a test hands the path
// to the loader.
void writeFile(const fs::path &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

// Each test gets its own temporary folder next to the fixture's host and instance. A round trip
// saves the instance to bytes, writes them to a file, swaps in a new instance and loads the file
// into that one, so the values checked can only have come from the file.
class SettingsFile : public SettingsTest {
protected:
    test_support::TempFolder scratch{"lensmist-settings-"};
    // Must stay below scratch: members are initialized in order of declaration, and this one asks
    // scratch for its path.
    fs::path folder = scratch.path();

    std::string pathOf(const std::string &name) const { return (folder / name).string(); }

    void useSampleSettings() {
        settings().focusArea = SAMPLE_FOCUS_AREA;
        settings().blurAmount = SAMPLE_BLUR_AMOUNT;
        setName(settings().nearName, SAMPLE_NEAR_NAME);
        setName(settings().farName, SAMPLE_FAR_NAME);
    }

    // A fresh instance in place of the current one, its item ids marked.
    void replaceInstance() {
        // After the swap the local holds the old instance, which ends with this function. Pointers
        // into the old settings must not be kept across the call.
        harness::FilterInstance fresh = fixture.host.createInstance();
        std::swap(instance, fresh);
        markItems();
    }

    // The focus area has its own expected value because it passes through single precision on the
    // way: 0.1 comes back as the float nearest to it, widened to double, and that differs from the
    // double 0.1.
    void expectSampleSettingsLoaded() {
        EXPECT_EQ(settings().version, 1);
        EXPECT_EQ(settings().focusArea, SAMPLE_FOCUS_AREA_LOADED);
        EXPECT_EQ(settings().blurAmount, SAMPLE_BLUR_AMOUNT);
        EXPECT_STREQ(settings().nearName, SAMPLE_NEAR_NAME);
        EXPECT_STREQ(settings().farName, SAMPLE_FAR_NAME);
        expectItemsMarked();
    }

    // Checks that a refused file throws HostError with reasonPart somewhere in its message and
    // leaves the instance as it was. The whole instance is compared byte by byte, so even a
    // partial load or a changed item id shows up.
    void expectLoadFails(const std::string &path, const std::string &reasonPart) {
        std::vector<char> before(sizeof(DepthBlurInstance));
        std::memcpy(before.data(), instance.get(), before.size());
        try {
            harness::loadSettingsFile(fixture.host, instance.get(), path);
            // Records the failure without leaving the function, so the comparison below still runs
            // after an unexpected success.
            ADD_FAILURE() << "loading " << path << " succeeded";
        } catch (const HostError &error) {
            EXPECT_NE(std::string(error.what()).find(reasonPart), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(std::memcmp(before.data(), instance.get(), before.size()), 0);
    }
};

TEST_F(SettingsFile, BinaryFileHoldsTheRawBlockAndLoadsBack) {
    useSampleSettings();
    const std::string path = pathOf("sample.bin");
    writeFile(path, harness::settingsFileBytes(fixture.host, instance.get(), IO_BINARY));
    const std::string stored = readFile(path);
    // Three numbers of 4 bytes and two name fields of 256 make 524.
    ASSERT_EQ(stored.size(), 524u);
    // The first 12 bytes are the three numbers, compared with the golden bytes; the next check
    // covers the whole block with the host's own encoder.
    EXPECT_EQ(stored.substr(0, 12), std::string(reinterpret_cast<const char *>(SAMPLE_BINARY), 12));
    EXPECT_EQ(bytes(stored), harness::encodeBinaryBlock({1, SAMPLE_FOCUS_AREA, SAMPLE_BLUR_AMOUNT,
                                                         SAMPLE_NEAR_NAME, SAMPLE_FAR_NAME}));

    replaceInstance();
    harness::loadSettingsFile(fixture.host, instance.get(), path);
    expectSampleSettingsLoaded();
}

TEST_F(SettingsFile, TextFileHoldsOneValuePerLineAndLoadsBack) {
    useSampleSettings();
    const std::string path = pathOf("sample.txt");
    writeFile(path, harness::settingsFileBytes(fixture.host, instance.get(), IO_TEXT));
    // The byte 0xC4 stands in the file as it is, without conversion to another encoding.
    EXPECT_EQ(readFile(path), " 1.000000\n 0.100000\n 10.000000\nNear Cube\nFern \xC4ste\n");

    replaceInstance();
    harness::loadSettingsFile(fixture.host, instance.get(), path);
    expectSampleSettingsLoaded();
}

TEST_F(SettingsFile, LineBreaksAndBackslashesInNamesSurviveATextFile) {
    // Holds a real line feed, a real carriage return, and at the end a backslash followed by the
    // letter n. The file must keep the last pair apart from an escaped line feed, so it is stored
    // with the backslash doubled, as \\n.
    const std::string nearName = "C:\\scenes\\cube\nsecond line\r\\n";
    const std::string farName = "\\";
    setName(settings().nearName, nearName);
    setName(settings().farName, farName);
    const std::string path = pathOf("escaped.txt");
    writeFile(path, harness::settingsFileBytes(fixture.host, instance.get(), IO_TEXT));
    EXPECT_EQ(readFile(path), " 1.000000\n 0.000000\n 3.000000\n"
                              "C:\\\\scenes\\\\cube\\nsecond line\\r\\\\n\n\\\\\n");

    replaceInstance();
    harness::loadSettingsFile(fixture.host, instance.get(), path);
    EXPECT_EQ(std::string(settings().nearName), nearName);
    EXPECT_EQ(std::string(settings().farName), farName);
}

TEST_F(SettingsFile, TextFilesWithWindowsLineEndsAndNoFinalLineEndLoad) {
    const std::string path = pathOf("crlf.txt");
    // The carriage returns must not become part of a value: the near name is later compared with
    // "Near Cube" exactly. The last name ends at the end of the file.
    writeFile(path, " 1.000000\r\n 0.100000\r\n 10.000000\r\nNear Cube\r\nFern \xC4ste");
    replaceInstance();
    harness::loadSettingsFile(fixture.host, instance.get(), path);
    expectSampleSettingsLoaded();
}

TEST_F(SettingsFile, TextValuesLongerThanTheReadAreCutToFitWithTheirZeroByte) {
    const std::string path = pathOf("long.txt");
    // The second line has its only digit after 60 spaces, beyond the 50 bytes a number may take,
    // and the near name has 300 characters for a field of 256.
    writeFile(path, "1\n" + std::string(60, ' ') + "2\n3\n" + std::string(300, 'n') + "\nfar\n");
    harness::loadSettingsFile(fixture.host, instance.get(), path);
    EXPECT_EQ(settings().focusArea, 0.0); // 49 spaces and the zero byte reach the number
    EXPECT_EQ(settings().blurAmount, 3);
    // 255 characters and the zero byte fill the field.
    EXPECT_EQ(std::string(settings().nearName), std::string(255, 'n'));
    EXPECT_STREQ(settings().farName, "far");
}

// A new instance has version 1, focus area 0, blur amount 3 and two empty names, which appear in
// the text as two empty lines.
TEST_F(SettingsFile, TheDefaultInstanceSavesFiveTextValuesOrA524ByteBlock) {
    EXPECT_EQ(harness::settingsFileBytes(fixture.host, instance.get(), IO_TEXT),
              " 1.000000\n 0.000000\n 3.000000\n\n\n");
    EXPECT_EQ(harness::settingsFileBytes(fixture.host, instance.get(), IO_BINARY).size(), 524u);
}

TEST_F(SettingsFile, MissingUnreadableAndMalformedFilesAreRefusedBeforeLoading) {
    // A value other than the default 3, so that a failed load which resets the instance to its
    // defaults would be noticed too.
    settings().blurAmount = 17;
    expectLoadFails(pathOf("missing.bin"), "not found");
    expectLoadFails(folder.string(), "folder");

    struct Malformed {
        const char *name;
        std::string bytes;
        const char *reason;
    };
    // The reasons are parts of messages. Text files are refused by their number of values, where
    // five are needed, or by a bad escape. The zero-filled files miss the block size by one byte
    // either way. The last file has the right size but no zero byte, and is counted as text of a
    // single line.
    const Malformed cases[] = {
        {"empty", "", "0 values"},
        {"three-lines", " 1.000000\n 0.000000\n 3.000000\n", "3 values"},
        {"six-lines", " 1.000000\n 0.0\n 3.0\na\nb\nc\n", "6 values"},
        {"bad-escape", " 1.000000\n 0.0\n 3.0\na\\qb\nb\n", "unknown escape"},
        {"dangling-escape", " 1.000000\n 0.0\n 3.0\na\\\nb\n", "escape"},
        {"short-binary", std::string(523, '\0'), "not a settings file"},
        {"long-binary", std::string(525, '\0'), "not a settings file"},
        {"no-zero-524", std::string(524, 'x'), "1 values"},
    };
    for (const Malformed &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(pathOf(c.name), c.bytes);
        expectLoadFails(pathOf(c.name), c.reason);
    }
}

TEST_F(SettingsFile, BinaryBlocksEncodeAndDecodeAsTheModuleWritesThem) {
    // Default settings must encode to the very bytes the module saves for a new instance.
    EXPECT_EQ(harness::encodeBinaryBlock(FilterSettings{}), save(IO_BINARY).joined());

    FilterSettings settings;
    // Too large for a float, so the block holds infinity, 0x7F800000.
    settings.focusArea = 1e300;
    settings.blurAmount = -5;
    // One character more than the module writes: a name is cut to 254 characters, and the
    // remaining bytes of its field are zero.
    settings.nearName = std::string(255, 'a');
    // The explicit length keeps the inner zero byte in the string; encoding stops there and leaves
    // "ab".
    settings.farName = std::string("ab\0cd", 5);
    const std::vector<char> block = harness::encodeBinaryBlock(settings);
    EXPECT_EQ(block,
              binaryBlock(0x3F800000u, 0x7F800000u, 0xC0A00000u, std::string(254, 'a'), "ab"));

    // Takes numbers a plain conversion to int could not represent: a NaN version reads as 0, and a
    // blur amount of minus infinity as the smallest int32_t. The near name fills its field without
    // a zero byte and must end at the field's edge.
    const FilterSettings decoded = harness::decodeBinaryBlock(
        binaryBlock(0x7FC00000u, 0x3DCCCCCDu, 0xFF800000u, std::string(256, 'n'), "far"));
    EXPECT_EQ(decoded.version, 0);
    EXPECT_EQ(decoded.focusArea, SAMPLE_FOCUS_AREA_LOADED);
    EXPECT_EQ(decoded.blurAmount, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(decoded.nearName, std::string(256, 'n'));
    EXPECT_EQ(decoded.farName, "far");

    EXPECT_THROW(harness::decodeBinaryBlock(std::vector<char>(523)), HostError);
}

TEST_F(SettingsFile, AppliedSettingsReadBackThroughTheModule) {
    markItems();
    // The far name is longer than its field and comes back as 254 characters, the same cut as in a
    // saved block. The focus area comes back rounded to single precision.
    harness::applySettings(fixture.host, instance.get(),
                           {1, -0.3, 42, "Near one", std::string(300, 'f')});
    const FilterSettings seen = harness::readInstanceSettings(fixture.host, instance.get());
    EXPECT_EQ(seen.version, 1);
    EXPECT_EQ(seen.focusArea, static_cast<double>(-0.3f));
    EXPECT_EQ(seen.blurAmount, 42);
    EXPECT_EQ(seen.nearName, "Near one");
    EXPECT_EQ(seen.farName, std::string(254, 'f'));
    expectItemsMarked();

    // A block of another version changes nothing but the version.
    harness::applySettings(fixture.host, instance.get(), {2, 9.0, 9, "x", "y"});
    EXPECT_EQ(harness::readInstanceSettings(fixture.host, instance.get()).blurAmount, 42);
}
