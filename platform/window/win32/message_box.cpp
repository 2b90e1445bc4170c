#include "platform/window/message_box.h"

#include <cstring>
#include <vector>

#include "platform/window/backend.h"

// After the project's headers, which declare names that <windows.h> defines as macros (MB_OK,
// IDYES...): those declarations are parsed before the macros exist.
#include <windows.h>

namespace {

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

int window_backend::ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type) {
    HWND ownerWindow = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    // Without an owner the box still keeps the program's other windows waiting.
    const UINT style = ownerWindow != nullptr ? type : type | MB_TASKMODAL;

    t_boxes.push_back({ownerWindow, AsksYesNo(type)});
    HHOOK watch = SetWindowsHookExA(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
    const int chosen = ::MessageBoxA(ownerWindow, text, caption, style);
    if (watch != nullptr) {
        UnhookWindowsHookEx(watch);
    }
    t_boxes.pop_back();
    return chosen;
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
