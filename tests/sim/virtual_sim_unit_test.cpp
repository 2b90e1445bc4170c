/*
 * Checks that a simulated unit, published through the virtual MIDI backend, can be found by its
 * port name and answers identity and update messages. It also checks that two units keep their
 * traffic apart, and that a unit can be destroyed while a host is still writing to it. CHostEnd
 * opens the writable and readable ports that share the unit's name, and it reads each reply on an
 * async task bounded by kDeadline. Expected replies are built with the same rx builders the host
 * uses. The unit's Record confirms what kinds of message it received.
 */
#include "sim/virtual_sim_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "platform/midi/virtual/virtual_backend.h"
#include "protocol/messages.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Bounds each reply wait and the unit's WaitFor; a reply slower than this counts as none.
constexpr auto kDeadline = 20s;

// The host's end of a virtual device pair, found by name as port discovery would.
class CHostEnd {
  public:
    explicit CHostEnd(const std::string& name) {
        platform::MidiBackend& backend = platform::VirtualBackend();
        for (const platform::PortRef& port : backend.WritablePorts()) {
            // Output and input are opened separately by the same name; if several ports share it
            // the last listed wins, and if none matches the stream stays null so IsOpen reports
            // false.
            if (port.name == name) m_out = backend.OpenOutput(port.id);
        }
        for (const platform::PortRef& port : backend.ReadablePorts()) {
            if (port.name == name) m_in = backend.OpenInput(port.id);
        }
    }

    bool IsOpen() const { return m_in && m_out; }

    // Requires IsOpen(): the output stream is dereferenced directly and the backend's MMRESULT is
    // returned unchanged.
    MMRESULT Send(const Bytes& message) { return m_out->Send(message.data(), message.size()); }

    // The next message from the unit; nullopt when none came within the deadline.
    std::optional<Bytes> Receive() {
        auto next = std::async(std::launch::async, [this] {
            Bytes message;
            return m_in->Next(message) ? std::optional<Bytes>(message) : std::nullopt;
        });
        // On timeout, Interrupt ends the blocked Next so the task yields nullopt and get() can
        // return.
        if (next.wait_for(kDeadline) != std::future_status::ready) m_in->Interrupt();
        return next.get();
    }

  private:
    std::unique_ptr<platform::InputStream> m_in;
    std::unique_ptr<platform::OutputStream> m_out;
};

Bytes IdentityRequest() {
    return Bytes(std::begin(rx::kIdentityRequestImage), std::end(rx::kIdentityRequestImage));
}

TEST(VirtualSimUnit, HostFindsTheUnitByNameAndTalksToIt) {
    sim::Options options;
    // This family must come back at index 6 of the identity reply, and the begin-update message
    // and its status are addressed with it.
    options.family = 0x58;
    sim::CVirtualSimUnit unit(sim::kDefaultDeviceName, std::move(options));
    EXPECT_EQ(unit.Name(), "TAVO RX Series");
    CHostEnd host(unit.Name());
    ASSERT_TRUE(host.IsOpen());

    ASSERT_EQ(host.Send(IdentityRequest()), MMSYSERR_NOERROR);
    const std::optional<Bytes> reply = host.Receive();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->size(), 15u);
    EXPECT_EQ((*reply)[6], 0x58);

    Bytes begin(6);
    rx::BuildBeginUpdate(begin.data(), 0x58);
    ASSERT_EQ(host.Send(begin), MMSYSERR_NOERROR);
    // The expected reply is built in full, a status with code 0 for family 0x58, so the whole
    // message is compared.
    Bytes accepted(7);
    rx::BuildStatus(accepted.data(), 0x58, 0);
    EXPECT_EQ(host.Receive(), accepted);
    EXPECT_EQ(unit.Unit().GetRecord().Received(sim::Kind::kBeginUpdate), 1);
}

TEST(VirtualSimUnit, TwoUnitsUnderTheirOwnNamesAnswerOnlyTheirOwnHost) {
    sim::CVirtualSimUnit first("TAVO RX Series A");
    sim::Options options;
    options.family = 0x58;
    sim::CVirtualSimUnit second("TAVO RX Series B", std::move(options));
    CHostEnd a(first.Name());
    CHostEnd b(second.Name());
    ASSERT_TRUE(a.IsOpen() && b.IsOpen());
    // The second unit is asked first, so correct replies show routing by port rather than by order
    // of sending.
    ASSERT_EQ(b.Send(IdentityRequest()), MMSYSERR_NOERROR);
    ASSERT_EQ(a.Send(IdentityRequest()), MMSYSERR_NOERROR);
    const std::optional<Bytes> fromFirst = a.Receive();
    const std::optional<Bytes> fromSecond = b.Receive();
    ASSERT_TRUE(fromFirst && fromSecond);
    // The unit made without options reports 0x57 here; the other reports its configured 0x58.
    EXPECT_EQ(fromFirst->at(6), 0x57);
    EXPECT_EQ(fromSecond->at(6), 0x58);
    EXPECT_EQ(first.Unit().GetRecord().Received(sim::Kind::kIdentityRequest), 1);
    EXPECT_EQ(second.Unit().GetRecord().Received(sim::Kind::kIdentityRequest), 1);
}

TEST(VirtualSimUnit, GoesAwayCleanlyWhileTheHostKeepsSending) {
    const std::uint8_t data[2048] = {};
    Bytes block(18 + 2341);
    // The buffer is oversized and then cut to the length BuildWriteBlock reports.
    block.resize(rx::BuildWriteBlock(block.data(), 0x57, data, 0, 2048));
    Bytes begin(6), erase(16);
    rx::BuildBeginUpdate(begin.data(), 0x57);
    rx::BuildEraseRange(erase.data(), 0x57, 0, 0x1000);

    // Lives outside the unit's scope so the host's ports survive the unit's destruction; emplaced
    // only once the unit exists, since its ports are found by name.
    std::optional<CHostEnd> host;
    // Outlives the unit, so it sends while the unit goes away; ends once the pair refuses.
    std::thread sender;
    {
        sim::Options options;
        // Holds the unit in a long delay that only its destruction cuts short.
        options.faults.lateAcks = {{0, 600000}};
        sim::CVirtualSimUnit unit("TAVO RX Series (late)", std::move(options));
        host.emplace(unit.Name());
        ASSERT_TRUE(host->IsOpen());
        ASSERT_EQ(host->Send(begin), MMSYSERR_NOERROR);
        ASSERT_EQ(host->Send(erase), MMSYSERR_NOERROR);
        ASSERT_EQ(host->Send(block), MMSYSERR_NOERROR);
        // The block must have reached the unit before the scope closes and destroys it.
        ASSERT_TRUE(unit.Unit().WaitFor(
            [](const sim::Record& r) { return r.Received(sim::Kind::kWriteBlock) == 1; },
            kDeadline));
        // Captures host and block by reference; both outlive the thread because it is joined in
        // the same scope.
        sender = std::thread([&host, &block] {
            for (int i = 0; i < 1000; ++i) {
                if (host->Send(block) != MMSYSERR_NOERROR) return;
            }
        });
    }
    // The pair is gone: the host's device refuses to send.
    EXPECT_NE(host->Send(IdentityRequest()), MMSYSERR_NOERROR);
    // The sender stops at its first refused send or after 1000 sends; joining here keeps its
    // references valid until it ends.
    sender.join();
}

}  // namespace
