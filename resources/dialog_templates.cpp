/*
 * Holds the two dialog layouts as constant control tables and returns them by reference. Each
 * entry gives an id, a kind, its text, a rectangle and style flags. The About box's icon entry
 * also names resource IDR_MAINFRAME.
 */
#include "resources/dialog_templates.h"

namespace rx {

namespace {

// Both device lists are drop-down lists that can be reached with Tab.
constexpr unsigned kPortList = kDropDownList | kTabStop;
// These edits serve as borderless read-only text that can still take focus with Tab.
constexpr unsigned kReadOnlyText = kReadOnly | kNoBorder | kTabStop;

// Execute takes IDOK and the default-button flag, and Exit takes IDCANCEL.
constexpr DialogControl kUpdaterControls[] = {
    {IDOK, ControlKind::kPushButton, "Execute", {119, 138, 50, 16}, kDefaultButton | kTabStop},
    {IDCANCEL, ControlKind::kPushButton, "Exit", {182, 138, 50, 16}, kTabStop},
    {IDC_STATIC, ControlKind::kStaticText, "MIDI IN", {7, 7, 225, 8}, 0},
    {IDC_STATIC, ControlKind::kStaticText, "MIDI OUT", {7, 37, 225, 8}, 0},
    {IDC_MIDI_IN, ControlKind::kComboBox, "", {7, 15, 225, 115}, kPortList},
    {IDC_MIDI_OUT, ControlKind::kComboBox, "", {7, 45, 225, 115}, kPortList},
    {IDC_PROGRESS, ControlKind::kProgressBar, "", {7, 107, 225, 14}, 0},
    {IDC_STATUS, ControlKind::kEdit, "", {12, 91, 220, 12}, kReadOnlyText},
    {IDC_RESCAN, ControlKind::kPushButton, "Rescan Device", {145, 65, 87, 16}, kTabStop},
    {IDC_PICTURE, ControlKind::kStaticPicture, "", {7, 134, 20, 20}, 0},
    {IDC_STEP, ControlKind::kEdit, "", {12, 78, 29, 12}, kReadOnlyText},
};

// IDC_PRODUCT and IDC_STATUS are both 1003, but they sit in different templates.
constexpr DialogControl kAboutControls[] = {
    {IDC_STATIC, ControlKind::kStaticIcon, "", {11, 17, 20, 20}, 0, IDR_MAINFRAME},
    {IDC_STATIC,
     ControlKind::kStaticText,
     "Firmware update over MIDI System Exclusive.",
     {40, 45, 188, 8},
     0},
    {IDOK, ControlKind::kPushButton, "OK", {178, 7, 50, 16}, kDefaultButton | kTabStop},
    {IDC_PRODUCT, ControlKind::kEdit, "", {39, 19, 134, 14}, kReadOnly | kNoBorder | kTabStop},
    {IDC_FIRMWARE_IMAGES, ControlKind::kStaticText, "", {40, 55, 188, 8}, 0},
};

// The window's caption is set by its initialisation, so the template leaves it empty.
constexpr DialogTemplate kUpdater{IDD_TARNUPDATOR_DIALOG, 239, 161, "", 9, kUpdaterControls};
// Width and height come before the caption; unlike the updater window, the About box has fixed
// caption text.
constexpr DialogTemplate kAbout{IDD_ABOUTBOX, 235, 70, "About RX-910 Updater", 9, kAboutControls};

}  // namespace

const DialogTemplate& UpdaterDialogTemplate() {
    return kUpdater;
}
const DialogTemplate& AboutDialogTemplate() {
    return kAbout;
}

}  // namespace rx
