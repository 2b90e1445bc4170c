// A device's port on the ALSA sequencer, read through alsa-lib itself rather than RtMidi: RtMidi's
// input client keeps the kernel's default pool of 200 cells, which a burst of junk from a unit
// behind a MIDI interface (a 10,000-byte SysEx arrives as 40 events of 256 bytes) overruns, and
// an overrun makes the kernel throw away everything queued for the client, the unit's answer
// included. Our client asks for the largest pool the kernel grants.
#pragma once

#include <memory>
#include <string>

#include "platform/midi_backend.h"

namespace platform {

// `portId` as RtMidi names a port, "CLIENT:PORT C:P". Null when the port is gone or refuses the
// connection.
std::unique_ptr<InputStream> OpenAlsaInput(const std::string& portId);

}  // namespace platform
