// The device directory over a MIDI system that counts how often it is looked at, and a clock
// that moves only when told to.
#include "platform/device_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::DeviceDirectory;
using platform::DeviceKind;
using platform::PortLists;
using platform::PortRef;
using Names = std::vector<std::string>;

struct FakeSystem {
    PortLists ports;
    int enumerations = 0;
    std::vector<std::string> opened;
};

class FakeBackend final : public platform::MidiBackend {
  public:
    explicit FakeBackend(FakeSystem& system) : m_system(system) {}
    PortLists Ports() override {
        ++m_system.enumerations;
        return m_system.ports;
    }
    std::unique_ptr<platform::InputStream> OpenInput(const std::string& id) override {
        m_system.opened.push_back("in " + id);
        return nullptr;
    }
    std::unique_ptr<platform::OutputStream> OpenOutput(const std::string& id) override {
        m_system.opened.push_back("out " + id);
        return nullptr;
    }

  private:
    FakeSystem& m_system;
};

class DeviceDirectoryTest : public testing::Test {
  protected:
    // As the window fills its lists: the output list, then the input list, with a count before
    // every row and a name for each.
    std::pair<Names, Names> ScanLikeTheWindow() {
        std::pair<Names, Names> lists;
        for (const auto kind : {DeviceKind::Output, DeviceKind::Input}) {
            Names& names = kind == DeviceKind::Output ? lists.first : lists.second;
            for (UINT i = 0; i < m_directory.Count(kind); ++i) {
                std::string name;
                EXPECT_TRUE(m_directory.Name(kind, i, &name));
                names.push_back(name);
                // A scan takes some time, far less than the enumeration lives.
                m_now += std::chrono::milliseconds(2);
            }
        }
        return lists;
    }

    FakeSystem m_real;
    FakeSystem m_virtual;
    FakeBackend m_virtualBackend{m_virtual};
    DeviceDirectory::Clock::time_point m_now{};
    DeviceDirectory m_directory{[this] { return std::make_unique<FakeBackend>(m_real); },
                                m_virtualBackend, [this] { return m_now; }};
};

TEST_F(DeviceDirectoryTest, AWholePortScanLooksAtTheSystemOnce) {
    // An ALSA client with two ports, a second one, and a virtual device whose key happens to
    // equal the first client's.
    m_real.ports.readable = {{"r1", "TAVO RX Series", "24"},
                             {"r2", "TAVO RX Series", "24"},
                             {"r3", "Midi Through", "14"}};
    m_real.ports.writable = {{"w1", "TAVO RX Series", "24"}, {"w2", "TAVO RX Series", "24"}};
    m_virtual.ports.readable = {{"virtual:1", "TAVO RX Series", "24"}};
    m_virtual.ports.writable = m_virtual.ports.readable;

    const auto [outputs, inputs] = ScanLikeTheWindow();
    EXPECT_EQ(m_real.enumerations, 1);
    EXPECT_EQ(outputs,
              (Names{"TAVO RX Series", "MIDIOUT2 (TAVO RX Series)", "TAVO RX Series (2)"}));
    EXPECT_EQ(inputs, (Names{"TAVO RX Series", "MIDIIN2 (TAVO RX Series)", "Midi Through",
                             "TAVO RX Series (2)"}));
}

TEST_F(DeviceDirectoryTest, ALaterScanSeesWhatChangedInBetween) {
    m_real.ports.readable = {{"r1", "UM-ONE", "20"}};
    m_real.ports.writable = {{"w1", "UM-ONE", "20"}};
    ASSERT_EQ(ScanLikeTheWindow(), std::make_pair(Names{"UM-ONE"}, Names{"UM-ONE"}));

    // The unit is plugged in and the UM-ONE pulled out before the scan is asked for again, at
    // once.
    m_real.ports.readable = {{"r2", "TAVO RX Series", "24"}};
    m_real.ports.writable = {{"w2", "TAVO RX Series", "24"}, {"w3", "TAVO RX Series", "24"}};
    EXPECT_EQ(ScanLikeTheWindow(),
              std::make_pair(Names{"TAVO RX Series", "MIDIOUT2 (TAVO RX Series)"},
                             Names{"TAVO RX Series"}));
    EXPECT_EQ(m_real.enumerations, 2);
}

TEST_F(DeviceDirectoryTest, NamesAndOpensKeepToTheListAsLastCounted) {
    m_real.ports.readable = {{"r1", "A", "1"}};
    m_real.ports.writable = {{"w1", "A", "1"}, {"w2", "B", "2"}};
    ASSERT_EQ(m_directory.Count(DeviceKind::Output), 2u);

    // The system changes and the input list is counted afresh; the output list is not.
    m_real.ports.writable = {{"w2", "B", "2"}};
    m_now += DeviceDirectory::kEnumerationLifetime;
    ASSERT_EQ(m_directory.Count(DeviceKind::Input), 1u);
    ASSERT_EQ(m_real.enumerations, 2);

    std::string name;
    ASSERT_TRUE(m_directory.Name(DeviceKind::Output, 1, &name));
    EXPECT_EQ(name, "B");
    std::unique_ptr<platform::OutputStream> out;
    EXPECT_EQ(m_directory.OpenOutput(0, &out), MMSYSERR_NODRIVER);
    std::unique_ptr<platform::InputStream> in;
    EXPECT_EQ(m_directory.OpenInput(0, &in), MMSYSERR_NODRIVER);
    EXPECT_EQ(m_directory.OpenInput(1, &in), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(m_real.opened, (Names{"out w1", "in r1"}));
}

// Calls: C count, N name of device 0, O open of device 0, then o (outputs) or i (inputs); "+"
// lets the enumeration's lifetime pass.
TEST_F(DeviceDirectoryTest, OnlyCountsThatGoOnWithAScanShareItsEnumeration) {
    m_real.ports.readable = {{"r1", "A", "1"}};
    m_real.ports.writable = {{"w1", "A", "1"}};
    struct Case {
        const char* calls;
        int enumerations;
    };
    const Case cases[] = {
        {"Co No Co Ci Ni Ci", 1},     // a scan
        {"Co No Co Ci Ni Ci Co", 2},  // and the next
        {"Co No Co Ci Ni Ci Ci", 2},  // a second look at one list
        {"Co Ci Co", 2},              // outputs again
        {"Co No Oo Co", 2},           // a count after an open
        {"Ci Ni Oi Ci", 2},
        {"Co No Ci", 2},    // not the order of a scan
        {"Co No + Co", 2},  // a walk too slow for a scan
        {"Co + Ci", 2},
        {"Ci Co Ni", 1},  // inputs first is a scan too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        FakeSystem real;
        real.ports = m_real.ports;
        DeviceDirectory::Clock::time_point now{};
        FakeBackend virtuals(m_virtual);
        DeviceDirectory directory([&real] { return std::make_unique<FakeBackend>(real); }, virtuals,
                                  [&now] { return now; });
        const std::string calls = c.calls;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const char call = calls[i];
            if (call == ' ') {
                continue;
            }
            if (call == '+') {
                now += DeviceDirectory::kEnumerationLifetime;
                continue;
            }
            const DeviceKind kind = calls[++i] == 'o' ? DeviceKind::Output : DeviceKind::Input;
            std::string name;
            std::unique_ptr<platform::InputStream> in;
            std::unique_ptr<platform::OutputStream> out;
            switch (call) {
                case 'C':
                    EXPECT_EQ(directory.Count(kind), 1u);
                    break;
                case 'N':
                    EXPECT_TRUE(directory.Name(kind, 0, &name));
                    EXPECT_EQ(name, "A");
                    break;
                case 'O':
                    EXPECT_EQ(kind == DeviceKind::Output ? directory.OpenOutput(0, &out)
                                                         : directory.OpenInput(0, &in),
                              MMSYSERR_NODRIVER);
                    break;
                default:
                    FAIL() << "unknown call " << call;
            }
        }
        EXPECT_EQ(real.enumerations, c.enumerations);
    }
}

}  // namespace
