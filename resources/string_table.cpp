/*
 * Maps string ids to fixed English text, and returns an empty string for any id not listed.
 */
#include "resources/string_table.h"

namespace rx {

const char* LoadStringText(UINT id) {
    switch (id) {
        case IDS_ABOUTBOX:
            return "About RX-300 Updater(&A)...";
        case IDS_TIMEOUT_IDENTITY:
            // The three time-out messages differ only in the number in parentheses, which tells
            // identity, write and erase time-outs apart.
            return "Time out error(1)";
        case IDS_TIMEOUT_WRITE:
            return "Time out error(2)";
        case IDS_TIMEOUT_ERASE:
            return "Time out error(3)";
        case IDS_ILLEGAL_DEVICE:
            return "Illegal device connected.";
        case IDS_USE_UPDATE_MODE:
            return "Please use the firmware update mode.";
        case IDS_TRANSFER_ERROR:
            return "Transfer error occurred.";
        case IDS_UPDATE_COMPLETED:
            return "Version update completed.";
        case IDS_IN_PROGRESS:
            return "In Progress.";
        case IDS_CANT_OPEN_MIDI_IN:
            return "Can't open MIDI In device.";
        case IDS_ERROR_CAPTION:
            return "Error";
        case IDS_CANT_OPEN_MIDI_OUT:
            return "Can't open MIDI Out device.";
        case IDS_ERASING:
            return "Erasing Flash memory.";
        case IDS_DATA_TRANSMIT:
            // A printf-style format that takes two int arguments; the double space is part of the
            // text.
            return "Data transmit  %d / %d ";
        case IDS_TEST_IMAGES_REFUSED:
            // This text names the build option and the environment variable that decide whether a
            // build with test images may update a device.
            return "This program carries test images, not the unit's firmware: it will not update "
                   "a real unit. Build it with -DRX300_FIRMWARE_DIR=<folder with 136.bin, 133.bin, "
                   "129.bin>, or set RX300_ALLOW_TEST_IMAGES=1 to update this device with test "
                   "images.";
        default:
            return "";
    }
}

}  // namespace rx
