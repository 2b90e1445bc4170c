// Keeps test images out of real units: a build without RX300_FIRMWARE_DIR updates only the
// simulated unit inside this process, unless RX300_ALLOW_TEST_IMAGES=1 is set.
#pragma once

class MidiInPort;
class MidiOutPort;

namespace rx {

// What a chosen device number stands for.
enum class ChosenDevice {
    kNone,       // no such device: its port fails to open before anything is sent
    kInProcess,  // one of this process's virtual devices
    kOutside,    // a port of the MIDI system, which may be a real unit
};

// Whether an update on these devices may go on.
bool MayUpdate(ChosenDevice in, ChosenDevice out, bool carriesTestImages, bool testImagesAllowed);

// RX300_ALLOW_TEST_IMAGES=1 in the environment.
bool TestImagesAllowed();

// The decision for this build and environment on devices `inDevice` and `outDevice`.
bool MayUpdate(MidiInPort& in, int inDevice, MidiOutPort& out, int outDevice);

}  // namespace rx
