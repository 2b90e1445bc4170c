// What this build is: the program version, and whether it carries the unit's firmware or the
// generated test images, which must never be written into a real unit.
#pragma once

#include <string>

namespace rx {

// The project version, e.g. "3.10.0".
const char* ProgramVersion();

// True when the build generated its images instead of embedding RX300_FIRMWARE_DIR.
bool CarriesTestImages();

// "Firmware images: test images (not the unit's firmware)", or "Firmware images: built from
// FOLDER" for a build with RX300_FIRMWARE_DIR.
std::string FirmwareImagesLine();

// What --version prints for `program`: its name and version, then the firmware images line.
std::string VersionText(const char* program);

}  // namespace rx
