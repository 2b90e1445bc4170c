/*
 * Reports the version and image kind taken from the compile-time definitions RX300_VERSION,
 * RX300_TEST_IMAGES and RX300_FIRMWARE_SOURCE.
 */
#include "resources/build_info.h"

namespace rx {

const char* ProgramVersion() {
    return RX300_VERSION;
}

bool CarriesTestImages() {
    return RX300_TEST_IMAGES != 0;
}

std::string FirmwareImagesLine() {
    if (CarriesTestImages()) {
        return "Firmware images: test images (not the unit's firmware)";
    }
    return std::string("Firmware images: built from ") + RX300_FIRMWARE_SOURCE;
}

std::string VersionText(const char* program) {
    // Produces two lines: the name, version and updater label, then the firmware images line.
    return std::string(program) + " " + ProgramVersion() + " (TAVO RX-300 v3.10 Updater)\n" +
           FirmwareImagesLine();
}

}  // namespace rx
