// Port names on the ALSA sequencer as USB units present them: a device is named after its
// client (the product), a second port of one device is "MIDIIN2 (NAME)", a second device of the
// same product "NAME (2)", and copy N of the program pre-selects unit N.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "tests/alsa/alsa_programs_test.h"

namespace {

using namespace e2e;
using testing::ContainsRegex;
using testing::HasSubstr;

class PortNamingOnAlsa : public CAlsaProgramsTest {
  protected:
    // --list's output, for copy `instance`.
    std::string List(int instance) {
        CChildProcess* cli = StartCli({"--list", "--instance", std::to_string(instance)},
                                      folder.WorkDir("list" + std::to_string(instance)));
        if (cli == nullptr) {
            return {};
        }
        const auto end = cli->WaitForEnd(kRunDeadline);
        EXPECT_TRUE(end && end->exitCode == 0) << Describe(*cli, "--list");
        return cli->Stdout();
    }
};

// The part of --list after `heading`, up to the next heading.
std::string Section(const std::string& list, const std::string& heading) {
    const std::size_t start = list.find(heading);
    if (start == std::string::npos) {
        return {};
    }
    const std::size_t end = list.find("MIDI OUT devices:", start + heading.size());
    return list.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A device's number in a list section: "   7  NAME" (a star before the pre-selected one).
std::string Line(const std::string& name, bool selected) {
    return std::string(selected ? "\\*" : " ") + " +[0-9]+  " +
           std::regex_replace(name, std::regex(R"([()])"), R"(\$&)") + "\n";
}

TEST_F(PortNamingOnAlsa, UsbUnitsOfOneProductAreToldApartAndPreSelected) {
    std::vector<std::unique_ptr<CUsbLikeDevice>> units;
    for (int i = 0; i < 3; ++i) {
        units.push_back(std::make_unique<CUsbLikeDevice>(kUnitName, 2));
        ASSERT_TRUE(units.back()->Made()) << units.back()->Error();
    }
    const std::string names[3] = {"TAVO RX Series", "TAVO RX Series (2)", "TAVO RX Series (3)"};
    for (int instance = 1; instance <= 3; ++instance) {
        const std::string list = List(instance);
        // The kernel's own clients, by their clients' names.
        EXPECT_THAT(list, HasSubstr("  Midi Through\n"));
        EXPECT_THAT(list, HasSubstr("  Virtual Raw MIDI 0-0\n"));
        for (const char* heading : {"MIDI IN devices:", "MIDI OUT devices:"}) {
            const std::string section = Section(list, heading);
            const std::string extra = heading[5] == 'I' ? "MIDIIN2 (" : "MIDIOUT2 (";
            for (int unit = 0; unit < 3; ++unit) {
                EXPECT_THAT(section, ContainsRegex(Line(names[unit], unit + 1 == instance)))
                    << "copy " << instance << "\n"
                    << list;
                EXPECT_THAT(section, ContainsRegex(Line(extra + names[unit] + ")", false)))
                    << "copy " << instance << "\n"
                    << list;
            }
        }
    }
}

}  // namespace
