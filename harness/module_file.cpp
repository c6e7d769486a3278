/*
 * Loads a plug-in module and turns its descriptor into a checked header and a list of servers. The
 * constructor makes its checks in order and throws HostError at the first that fails, so the
 * lookup and the start-up and shut-down calls work only on a module that passed them all. Class
 * and name are copied into strings, while activations stay the module's own pointers.
 */
#include "module_file.h"

#include "host_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace harness {

namespace {

constexpr size_t MAX_SERVERS = 64;
// The zero byte counts, so the longest text accepted has 255 characters.
constexpr size_t MAX_SERVER_TEXT = 256;

std::string hexWord(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string serverText(const char *text, const std::string &path, const char *what) {
    if (text == nullptr)
        throw HostError(path + ": a server entry has no " + what);
    // The search is bounded: text without a zero byte in its first 256 bytes ends in an error, not
    // in a longer read.
    const void *end = std::memchr(text, '\0', MAX_SERVER_TEXT);
    if (end == nullptr)
        throw HostError(path + ": a server " + what + " is not terminated");
    return std::string(text, static_cast<const char *>(end));
}

} // namespace

ModuleFile::ModuleFile(const std::string &path) : library_(std::make_unique<DynamicLibrary>(path)) {
    header_ = static_cast<const ModuleHeader *>(library_->moduleDescriptor());
    if (header_ == nullptr)
        throw HostError(path + " is not a plug-in module: it exports no " +
                        MODULE_DESCRIPTOR_SYMBOL);
    // The sync word comes first, since the later fields mean nothing until it matches.
    if (header_->syncWord != MODULE_SYNC_WORD)
        throw HostError(path + " is not a plug-in module: sync word " + hexWord(header_->syncWord) +
                        ", expected " + hexWord(MODULE_SYNC_WORD));
    if (header_->versionWord != MODULE_VERSION_WORD)
        throw HostError(path + ": unsupported module version " +
                        std::to_string(header_->versionWord) + ", expected " +
                        std::to_string(MODULE_VERSION_WORD));
    if (header_->machineWord != MODULE_MACHINE_WORD)
        throw HostError(path + ": module built for machine " + hexWord(header_->machineWord) +
                        ", expected " + hexWord(MODULE_MACHINE_WORD));
    if (header_->startupFunction == nullptr || header_->shutdownFunction == nullptr)
        throw HostError(path + ": module has no start-up or shut-down function");
    if (header_->serverList == nullptr)
        throw HostError(path + ": module has no server table");

    for (const ServerEntry *entry = header_->serverList;; ++entry) {
        // Only a row with all three fields null ends the table; a partly null row goes on to the
        // checks below and is refused.
        if (entry->serverClass == nullptr && entry->serverName == nullptr &&
            entry->activation == nullptr)
            break;
        // 64 servers and then an end row pass; a 65th server is refused before its texts are read.
        if (servers_.size() == MAX_SERVERS)
            throw HostError(path + ": server table has no end row within " +
                            std::to_string(MAX_SERVERS) + " rows");
        ServerInfo info{serverText(entry->serverClass, path, "class"),
                        serverText(entry->serverName, path, "name"), entry->activation};
        if (info.activation == nullptr)
            throw HostError(path + ": server " + info.serverClass + " \"" + info.serverName +
                            "\" has no activation function");
        servers_.push_back(std::move(info));
    }
}

ServerActivation ModuleFile::findServer(const std::string &serverClass,
                                        const std::string &serverName) const {
    // Both texts must match exactly; of two equal entries the earlier one wins.
    for (const ServerInfo &server : servers_)
        if (server.serverClass == serverClass && server.serverName == serverName)
            return server.activation;
    throw HostError(path() + " has no " + serverClass + " server named \"" + serverName + "\"");
}

} // namespace harness
