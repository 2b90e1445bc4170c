#include "engine/update_run.h"

#include <algorithm>

#include "engine/flash_writer.h"
#include "protocol/messages.h"

using rx::RunOutcome;

unsigned CUpdateRun::UpdateRun() {
    m_surface.Started();

    // Only an Identity Reply tells the family; no other reply can answer the request.
    std::uint32_t exchange = m_book.BeginExchange();
    m_book.NoteSend(exchange, CReplyBook::kAcceptIdentityReply, m_timings.identityTimeoutMs);
    const int sent = m_sender.SendIdentityRequest();
    m_book.NoteSent(exchange, CReplyBook::Clock::now());
    if (sent != 0) {
        m_surface.Fail(RunOutcome::kIdentitySendFailed);
        return 0;
    }
    CReplyBook::Reply reply = m_book.Wait(exchange);
    if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
        m_surface.EndQuietly();
        return 0;
    }
    if (!reply.signalled) {
        m_surface.Fail(RunOutcome::kIdentityTimeout);
        return 0;
    }
    const std::uint8_t model = reply.family;
    rx::g_modelByte.store(model);
    m_surface.Tell({.kind = rx::RunEventKind::kUnitFound, .family = model});
    if (std::find(std::begin(rx::kAcceptedFamilies), std::end(rx::kAcceptedFamilies), model) ==
        std::end(rx::kAcceptedFamilies)) {
        m_surface.Fail(RunOutcome::kIllegalDevice);
        return 0;
    }
    m_sender.SetIdentityReplyFamily(model);

    exchange = m_book.BeginExchange();
    // A Status, or any message of command 02, answers it.
    m_book.NoteSend(exchange, CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck, INFINITE);
    m_sender.SendBeginUpdate(model);
    m_book.NoteSent(exchange, CReplyBook::Clock::now());
    m_surface.Tell({.kind = rx::RunEventKind::kBeginSent, .family = model});
    reply = m_book.Wait(exchange);
    m_surface.Tell({.kind = rx::RunEventKind::kBeginAnswered});
    if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
        m_surface.EndQuietly();
        return 0;
    }
    if (reply.code == rx::kStatusNotInUpdateMode) {
        m_surface.Fail(RunOutcome::kNotInUpdateMode);
        return 0;
    }
    if (reply.code != 0) {
        m_surface.Fail(RunOutcome::kBeginRefused);
        return 0;
    }

    if (!m_surface.Pause(m_timings.afterBeginPauseMs)) {
        m_surface.EndQuietly();
        return 0;
    }
    CFlashWriter writer(m_surface, m_sender, m_book, m_timings, m_plan);
    // The answer to End Update completes the update whatever it says, so it must not be
    // possible to take another message's answer for it: every block is proved first.
    if (writer.RunFlashPlan() != 0 || writer.ConfirmWritten() != 0) {
        return 0;
    }

    exchange = m_book.BeginExchange();
    // Any reply ends it: a Status, a message of command 02, an Identity Reply.
    m_book.NoteSend(
        exchange,
        CReplyBook::kAcceptStatus | CReplyBook::kAcceptWriteAck | CReplyBook::kAcceptIdentityReply,
        m_timings.endTimeoutMs);
    m_sender.SendEndUpdate(model);
    m_book.NoteSent(exchange, CReplyBook::Clock::now());
    reply = m_book.Wait(exchange);
    if (m_surface.Closing() || reply.code == CReplyBook::kResultClosing) {
        m_surface.EndQuietly();
        return 0;
    }
    if (!reply.signalled) {
        m_surface.Fail(RunOutcome::kEndTimeout);
        return 0;
    }
    // Any answer to End Update completes the update, whatever its status.
    m_surface.Complete();
    return 0;
}
