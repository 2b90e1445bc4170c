// The programs over the ALSA sequencer: skipped where there is none (make test-alsa runs these
// in a guest machine that has one).
#pragma once

#include <map>
#include <string>

#include "tests/alsa/sequencer_client.h"
#include "tests/e2e/programs_fixture.h"

class CAlsaProgramsTest : public e2e::CProgramsTest {
  protected:
    void SetUp() override {
        std::string why;
        if (!SequencerAnswers(&why)) {
            GTEST_SKIP() << "no ALSA sequencer here (" << why
                         << "); make test-alsa runs these in a guest machine";
        }
        CProgramsTest::SetUp();
    }

    std::map<std::string, std::string> MidiEnv() const override { return {{"RX300_MIDI", "alsa"}}; }
};
