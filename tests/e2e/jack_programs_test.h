// The programs over a private JACK server (`jackd -d dummy`), one for each suite of tests;
// skipped where none starts.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/e2e/programs_fixture.h"
#include "tests/platform/jack_server.h"

class CJackProgramsTest : public e2e::CProgramsTest {
  protected:
    static void SetUpTestSuite() { server = JackServer::Started(&startError); }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        if (server == nullptr) {
            GTEST_SKIP() << "no private JACK server (jackd -d dummy) for the end-to-end tests: "
                         << startError;
        }
        CProgramsTest::SetUp();
    }

    std::map<std::string, std::string> MidiEnv() const override {
        return {{"RX300_MIDI", "jack"},
                {"JACK_DEFAULT_SERVER", server->Name()},
                {"JACK_NO_START_SERVER", "1"}};
    }

    static inline std::unique_ptr<JackServer> server;
    static inline std::string startError;
};
