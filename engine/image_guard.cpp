/*
 * Decides whether an update run may go on for the chosen input and output devices. Each device is
 * sorted into none, in-process or outside, and a build that carries test images may reach only
 * in-process devices unless the environment allows it.
 */
#include "engine/image_guard.h"

#include <cstdlib>
#include <cstring>

#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"
#include "resources/build_info.h"

namespace rx {

namespace {

template <typename Port>
ChosenDevice Classify(Port& port, int device) {
    bool inProcess = false;
    // When the in-process query fails, the device counts as kNone, which MayUpdate does not block.
    if (!port.GetDeviceInProcess(device, &inProcess)) {
        return ChosenDevice::kNone;
    }
    return inProcess ? ChosenDevice::kInProcess : ChosenDevice::kOutside;
}

}  // namespace

bool MayUpdate(ChosenDevice in, ChosenDevice out, bool carriesTestImages, bool testImagesAllowed) {
    if (!carriesTestImages || testImagesAllowed) {
        return true;
    }
    // Either device may be cabled to a real unit, so both must be inside the process.
    return in != ChosenDevice::kOutside && out != ChosenDevice::kOutside;
}

bool TestImagesAllowed() {
    const char* value = std::getenv("RX300_ALLOW_TEST_IMAGES");
    // Only the exact text "1" allows test images; "true", "01" or an empty value do not.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool MayUpdate(MidiInPort& in, int inDevice, MidiOutPort& out, int outDevice) {
    return MayUpdate(Classify(in, inDevice), Classify(out, outDevice), CarriesTestImages(),
                     TestImagesAllowed());
}

}  // namespace rx
