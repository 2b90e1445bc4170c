// The page's side of the window layer (web/page.js, Module.rxUi), called from the UI thread
// and carried to the page's main thread, which alone may touch the document. A window is
// (dialog, control); control 0 is the dialog's own window.
#pragma once

#include <string>

#include "platform/window/dialog_template.h"

// The web backend's handles: what an HWND, HMENU and HICON stand for in a page.
struct HWND__ {
    int dialog;
    int control;
};
struct HMENU__ {
    int dialog;
};
struct HICON__ {
    unsigned id;
};

namespace page {

// What Set and GetInt act on.
enum What : int {
    kText = 0,
    kEnabled = 1,
    kComboReset = 2,
    kComboAdd = 3,   // returns the new item's index through GetInt(kCount) - 1
    kSelection = 4,  // -1: none
    kRange = 5,      // Set: value is lower, extra upper; GetInt: lower; GetInt(kUpper): upper
    kPosition = 6,
    kFocus = 7,
    kMenuItem = 8,  // value: the command id; text: the item's text, empty for a separator
    kCount = 9,
    kUpper = 10,
    kItemText = 11,  // GetText: the item at `index`
};

void CreateDialog(int dialog, int parent, const DialogTemplate& dialogTemplate);
void DestroyDialog(int dialog);
void Set(int dialog, int control, What what, int value = 0, const char* text = nullptr,
         int extra = 0);
int GetInt(int dialog, int control, What what, int index = 0);
std::string GetText(int dialog, int control, What what, int index = 0);

void ShowBox(int box, int dialog, const char* text, const char* caption, unsigned type);
void CloseBox(int box);

}  // namespace page
