/*
 * Checks the module's descriptor and server table, and the loader that reads them. The first tests
 * look at the module under test: its header words, its two servers with the null entry behind
 * them, and its startup and shutdown calls. The later ones give the loader missing, malformed or
 * incomplete modules and compare the text of the HostError it throws.
 */
#include "support/test_module.h"

#include "harness/host_error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using testing_support::besideTests;
using testing_support::moduleUnderTest;

TEST(ModuleDescriptor, HoldsTheHostWords) {
    const ModuleHeader &header = moduleUnderTest().header();
    // The words are written out as numbers rather than taken from the header's constants, so a
    // mistaken edit to a constant fails here.
    EXPECT_EQ(header.syncWord, 0x04121994u);
    EXPECT_EQ(header.versionWord, 2u);
    EXPECT_EQ(header.machineWord, 0x300u);
    EXPECT_NE(header.startupFunction, nullptr);
    EXPECT_NE(header.shutdownFunction, nullptr);
    EXPECT_NE(header.serverList, nullptr);
}

TEST(ModuleDescriptor, ServerTableHoldsExactlyTwoLensmistServers) {
    const auto &servers = moduleUnderTest().servers();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].serverClass, "ImageFilterHandler");
    EXPECT_EQ(servers[1].serverClass, "ImageFilterInterface");
    for (const auto &server : servers) {
        EXPECT_EQ(server.serverName, "Lensmist");
        EXPECT_NE(server.activation, nullptr);
    }
    // The raw table is read here because servers() reports only two entries. The size assertion
    // above must come first: index 2 is the terminator only when exactly two servers precede it.
    const ServerEntry &end = moduleUnderTest().header().serverList[2];
    EXPECT_EQ(end.serverClass, nullptr);
    EXPECT_EQ(end.serverName, nullptr);
    EXPECT_EQ(end.activation, nullptr);
}

TEST(ModuleDescriptor, StartupReturnsFourOnEveryCallAndShutdownDoesNothing) {
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(moduleUnderTest().startup(), 4);
    // Startup is called again after shutdown to show that shutdown leaves no state that changes
    // the answer.
    moduleUnderTest().shutdown();
    EXPECT_EQ(moduleUnderTest().startup(), 4);
}

TEST(ModuleFile, FindsServersByClassAndName) {
    const auto &module = moduleUnderTest();
    EXPECT_EQ(module.findServer("ImageFilterHandler", "Lensmist"), module.servers()[0].activation);
    // Names are matched with regard to case, so a lower-case first letter is enough to miss.
    EXPECT_THROW(module.findServer("ImageFilterHandler", "lensmist"), harness::HostError);
    EXPECT_THROW(module.findServer("ImageSaver", "Lensmist"), harness::HostError);
}

namespace {

// Only a HostError is turned into text; an exception of another type passes through and fails the
// test.
std::string loadError(const std::string &path) {
    try {
        harness::ModuleFile module(path);
    } catch (const harness::HostError &error) {
        return error.what();
    }
    return "";
}

} // namespace

TEST(ModuleFile, RefusesFilesThatAreNotModulesWithAClearReason) {
    struct Case {
        std::string file;
        std::string expected;
    };
    const std::string suffix = testing_support::moduleSuffix();
    const Case cases[] = {
        {"no-such-module" + suffix, "module file not found"},
        {"fake_no_descriptor" + suffix, "exports no _mod_descrip"},
        {"fake_bad_sync" + suffix, "sync word 0x12345678, expected 0x04121994"},
        {"fake_bad_version" + suffix, "unsupported module version 3, expected 2"},
        {"not-a-library.txt", "as a module"},
    };
    {
        // The inner block closes the stream, so the words are on disk before the loader opens the
        // file.
        std::ofstream text(besideTests("not-a-library.txt"));
        text << "just words\n";
    }
    for (const Case &c : cases) {
        const std::string message = loadError(besideTests(c.file));
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.file << ": " << message;
    }
}

TEST(ModuleFile, ReportsAMissingServer) {
    // Loading stays outside the try block: this library must load without complaint, and only the
    // search for the server may throw.
    harness::ModuleFile fake(besideTests("fake_no_handler" + testing_support::moduleSuffix()));
    try {
        fake.findServer("ImageFilterHandler", "Lensmist");
        FAIL() << "a module without a handler server was accepted";
    } catch (const harness::HostError &error) {
        EXPECT_NE(
            std::string(error.what()).find("has no ImageFilterHandler server named \"Lensmist\""),
            std::string::npos)
            << error.what();
    }
}
