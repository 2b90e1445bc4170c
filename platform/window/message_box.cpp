/*
 * Decides what a message box answers. With the test switch set, the box is printed and its default
 * answer comes back at once. Otherwise the backend's ShowMessageBox runs it, and a result of zero
 * (no box shown) also yields the default. AsksYesNo and DefaultAnswer read the button and
 * default-button bits that the MB_ constants combine.
 */
#include "platform/window/message_box.h"

#include <cstdio>
#include <cstdlib>

#include "platform/window/backend.h"

namespace window_backend {

namespace {

constexpr UINT kButtonsMask = 0x0000000F;
constexpr UINT kDefaultMask = 0x00000F00;

}  // namespace

bool AsksYesNo(UINT type) {
    return (type & kButtonsMask) == MB_YESNO;
}

int DefaultAnswer(UINT type) {
    if (!AsksYesNo(type)) {
        return IDOK;
    }
    // MB_DEFBUTTON1 is zero, so MB_YESNO alone answers IDYES; MB_YESNO | MB_DEFBUTTON2 gives 0x104
    // & 0xF00 = 0x100, so IDNO.
    return (type & kDefaultMask) == MB_DEFBUTTON1 ? IDYES : IDNO;
}

}  // namespace window_backend

int MessageBoxA(CWnd* owner, const char* text, const char* caption, UINT type) {
    using namespace window_backend;
    if (std::getenv("RX300_TEST_DISMISS_BOXES") != nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return DefaultAnswer(type);
    }
    const int chosen = ShowMessageBox(owner, text, caption, type);
    if (chosen == 0) {
        return DefaultAnswer(type);
    }
    if (!AsksYesNo(type)) {
        return IDOK;
    }
    // Anything but Yes, a dismissal included, is No.
    return chosen == IDYES ? IDYES : IDNO;
}
