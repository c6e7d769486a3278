#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace test_support {
namespace {

namespace fs = std::filesystem;

// A test may leave a folder without write or search permission, which would
// stop the removal for anyone but root.
void makeRemovable(const fs::path &folder) {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
}

} // namespace

bool keepTestFiles() {
    const char *keep = std::getenv("LENSMIST_KEEP_TEST_FILES");
    return keep && *keep && std::string(keep) != "0";
}

// Tried names until one is free: creating a folder fails when it exists, so two
// tests never share one (mkdtemp's way, also where there is no mkdtemp).
TempFolder::TempFolder(const std::string &prefix) {
    static std::atomic<unsigned> made{0};
    std::mt19937_64 random(
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<uint64_t>(std::random_device{}()) << 32) ^ made++);
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i)
            name += letters[random() % (sizeof letters - 1)];
        std::error_code error;
        if (fs::create_directory(base / name, error)) {
            fs::permissions(base / name, fs::perms::owner_all, error);
            path_ = (base / name).string();
            return;
        }
        if (error)
            throw std::runtime_error("cannot make a folder in " + base.string() + ": " +
                                     error.message());
    }
    throw std::runtime_error("no free folder name in " + base.string());
}

TempFolder::~TempFolder() {
    if (keepTestFiles()) {
        std::fprintf(stderr, "kept %s (LENSMIST_KEEP_TEST_FILES)\n", path_.c_str());
        return;
    }
    makeRemovable(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace test_support
