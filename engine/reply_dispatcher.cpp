/*
 * Drains the input port's SysEx queue on each timer tick. Each message is classified against the
 * current model byte: a reply goes to the reply book, a request from the unit is answered through
 * the sender, and anything else is dropped.
 */
#include "engine/reply_dispatcher.h"

#include "protocol/messages.h"
#include "protocol/reply.h"

namespace rx {

void PollReplies(MidiInPort& in, CSysExSender& sender, CReplyBook& book) {
    // Taken before draining, so NotePolled vouches only for messages that arrived before this poll
    // began, as WaitWindowsPassed expects.
    const auto started = CReplyBook::Clock::now();
    for (;;) {
        DWORD length = 0;
        const BYTE* entry = in.PeekSysEx(&length);
        if (entry == nullptr) {
            book.NotePolled(started);
            return;
        }
        const Classified message = ClassifyMessage(entry, length, g_modelByte.load());
        switch (message.reaction) {
            case Reaction::kReply:
                book.OnReply(message.kind, message.code, message.family);
                break;
            case Reaction::kAnswerStatus0:
                sender.SendStatus(kStatusAccepted);
                break;
            case Reaction::kAnswerStatus1:
                sender.SendStatus(kStatusNotRecognised);
                break;
            case Reaction::kSendIdentityReply:
                sender.SendIdentityReply();
                break;
            case Reaction::kIgnore:
                break;
        }
        // Popped only after the message has been handled, one entry per pass.
        in.PopSysEx();
    }
}

}  // namespace rx
