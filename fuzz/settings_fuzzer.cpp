// Feeds arbitrary settings streams to the module's loadInstance and saves the
// result again, in both modes, checking what every load and save must give.
//
// Input: one control byte, then the stream. Control bit 0 selects text mode;
// in text mode, and in binary mode with bit 1 set, the stream is cut at each
// line feed into the chunks that successive reads deliver (cut to the size
// the module offers, with or without zero bytes); otherwise binary reads take
// the next bytes of one stream.
#include "reference_number_text.h"

#include "harness/filter_host.h"
#include "harness/host_services.h"
#include "harness/module_file.h"
#include "harness/memory_settings_streams.h"
#include "instance/depth_blur_instance.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Host {
    harness::ModuleFile module{harness::defaultModulePath()};
    harness::HostServices services;
    harness::FilterHost filter{module, services};
    Host() { filter.requireHandler(); }
};

Host &host() {
    static Host instance;
    return instance;
}

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "settings fuzzer: %s\n", what);
    std::abort();
}

void require(bool condition, const char *what) {
    if (!condition)
        broken(what);
}

std::vector<std::vector<char>> splitAtLineFeeds(const uint8_t *data, size_t size) {
    std::vector<std::vector<char>> chunks(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            chunks.emplace_back();
        else
            chunks.back().push_back(static_cast<char>(data[i]));
    }
    return chunks;
}

const DepthBlurInstance &view(const harness::FilterInstance &instance) {
    return *static_cast<const DepthBlurInstance *>(instance.get());
}

std::vector<std::vector<char>> save(const harness::FilterInstance &instance, int32_t mode) {
    harness::MemorySettingsWriter writer(mode);
    harness::ScopedCurrentHost scope(host().services);
    require(host().filter.handler().saveInstance(instance.get(), writer.record()) == 0,
            "saveInstance returned nonzero");
    require(writer.badWrites() == 0, "a write with a bad count or buffer");
    require(writer.writes().size() == 5, "a save is not five writes");
    if (mode == IO_BINARY) {
        require(writer.counts() == std::vector<int32_t>({4, 4, 4, 256, 256}),
                "binary writes are not 4, 4, 4, 256, 256 bytes");
        for (size_t name = 3; name < 5; ++name)
            require(writer.writes()[name][254] == '\0' && writer.writes()[name][255] == '\0',
                    "a saved name holds more than 254 characters");
    } else {
        for (size_t i = 0; i < 5; ++i) {
            const std::vector<char> &value = writer.writes()[i];
            require(!value.empty() && value.back() == '\0', "a text value without its zero byte");
            require(std::memchr(value.data(), '\0', value.size() - 1) == nullptr,
                    "a text value with a zero byte inside");
            require(value.size() <= (i < 3 ? 49u : 255u), "a text value too long");
            require(i >= 3 || value[0] == ' ', "a number's text does not start with a space");
        }
    }
    return writer.writes();
}

void load(harness::FilterInstance &instance, harness::MemorySettingsReader &reader) {
    harness::ScopedCurrentHost scope(host().services);
    require(host().filter.handler().loadInstance(instance.get(), reader.record()) == 0,
            "loadInstance returned nonzero");
    require(view(instance).version == 1, "a loaded instance's version is not 1");
    require(view(instance).nearItem == 0 && view(instance).farItem == 0,
            "a load touched the item ids");
}

// The text the module parses of one delivered chunk: up to its first zero
// byte, within the 50 bytes a number read offers.
std::string numberTextOf(const std::vector<char> &chunk) {
    const size_t offered = chunk.size() < 50 ? chunk.size() : 50;
    if (offered == 0)
        return std::string();
    const void *zero = std::memchr(chunk.data(), '\0', offered);
    const size_t length = zero != nullptr
                              ? static_cast<size_t>(static_cast<const char *>(zero) - chunk.data())
                              : offered;
    return std::string(chunk.data(), length);
}

bool sameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const bool text = (control & 1u) != 0;
    const bool chunked = text || (control & 2u) != 0;
    const std::vector<std::vector<char>> chunks = splitAtLineFeeds(data + 1, size - 1);

    harness::FilterInstance instance = host().filter.createInstance();
    harness::MemorySettingsReader reader =
        chunked ? harness::MemorySettingsReader::overChunks(text ? IO_TEXT : IO_BINARY, chunks)
                : harness::MemorySettingsReader::overStream(
                      IO_BINARY, std::vector<char>(data + 1, data + size));
    load(instance, reader);

    // The module's reading of a number agrees with the standard library's.
    if (text && reader.offeredSizes().size() == 5 && chunks.size() >= 2)
        require(sameNumber(view(instance).focusArea,
                           settings_tests::referenceParse(numberTextOf(chunks[1]))),
                "the focus area's text reads differently from strtof");

    const std::vector<std::vector<char>> binary = save(instance, IO_BINARY);
    const std::vector<std::vector<char>> textual = save(instance, IO_TEXT);

    // What the module saved, it loads back to the same saved form.
    harness::FilterInstance again = host().filter.createInstance();
    harness::MemorySettingsReader binaryReader =
        harness::MemorySettingsReader::overChunks(IO_BINARY, binary);
    load(again, binaryReader);
    require(save(again, IO_BINARY) == binary, "a binary block does not come back as itself");

    harness::FilterInstance fromText = host().filter.createInstance();
    harness::MemorySettingsReader textReader =
        harness::MemorySettingsReader::overChunks(IO_TEXT, textual);
    load(fromText, textReader);
    require(save(fromText, IO_TEXT) == textual, "a text block does not come back as itself");
    return 0;
}
