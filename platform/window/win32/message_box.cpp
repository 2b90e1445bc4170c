#include "platform/window/win32/message_box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// After the project's headers, which declare names that <windows.h> defines as macros (MB_OK,
// IDYES...): those declarations are parsed before the macros exist.
#include <windows.h>

namespace {

constexpr UINT kButtonsMask = 0x0000000F;
constexpr UINT kDefaultMask = 0x00000F00;

bool AsksYesNo(UINT type) {
    return (type & kButtonsMask) == MB_YESNO;
}

int DefaultAnswer(UINT type) {
    if (!AsksYesNo(type)) {
        return IDOK;
    }
    return (type & kDefaultMask) == MB_DEFBUTTON1 ? IDYES : IDNO;
}

struct ShownBox {
    HWND owner;
    bool yesNo;
    HWND box = nullptr;  // known once the system has created it
};

// The boxes up on this thread, innermost last.
thread_local std::vector<ShownBox> t_boxes;

// The system's box is a dialog of its own class: the first one created during the call is it.
LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && !t_boxes.empty() && t_boxes.back().box == nullptr) {
        auto created = reinterpret_cast<HWND>(wParam);
        char name[16] = {};
        GetClassNameA(created, name, sizeof name);
        if (std::strcmp(name, "#32770") == 0) {
            t_boxes.back().box = created;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

int MessageBoxA(CWnd* owner, const char* text, const char* caption, UINT type) {
    if (std::getenv("RX300_TEST_DISMISS_BOXES") != nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return DefaultAnswer(type);
    }
    HWND ownerWindow = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    const bool yesNo = AsksYesNo(type);
    // Without an owner the box still keeps the program's other windows waiting.
    const UINT style = ownerWindow != nullptr ? type : type | MB_TASKMODAL;

    t_boxes.push_back({ownerWindow, yesNo});
    HHOOK watch = SetWindowsHookExA(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
    const int chosen = ::MessageBoxA(ownerWindow, text, caption, style);
    if (watch != nullptr) {
        UnhookWindowsHookEx(watch);
    }
    t_boxes.pop_back();

    if (chosen == 0) {
        return DefaultAnswer(type);  // the box could not be shown
    }
    if (!yesNo) {
        return IDOK;
    }
    // Anything but Yes, a dismissal included, is No.
    return chosen == IDYES ? IDYES : IDNO;
}

void DismissMessageBoxes(CWnd& owner) {
    HWND ownerWindow = owner.GetSafeHwnd();
    if (ownerWindow == nullptr) {
        return;
    }
    for (const ShownBox& shown : t_boxes) {
        if (shown.owner == ownerWindow && shown.box != nullptr) {
            EndDialog(shown.box, shown.yesNo ? IDNO : IDOK);
        }
    }
}
