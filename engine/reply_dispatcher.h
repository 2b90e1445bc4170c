// The reply dispatcher: run on every timer tick, it drains the input port's received-SysEx
// queue, hands the unit's replies to the reply book, answers the requests the unit itself sends
// and drops the rest. It keeps no state of its own between ticks.
#pragma once

#include "engine/reply_book.h"
#include "engine/sysex_sender.h"
#include "midi/midi_in_port.h"

namespace rx {

void PollReplies(MidiInPort& in, CSysExSender& sender, CReplyBook& book);

}  // namespace rx
