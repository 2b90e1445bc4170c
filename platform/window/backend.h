// The seam between the window layer's shared code (platform/window/*.cpp) and its backends
// (qt/, win32/): what each backend gives, in its file of the same name, and the few rules the
// shared code keeps for them. Not for use outside platform/window/.
#pragma once

#include <cctype>
#include <functional>
#include <string>

#include "platform/window/wnd.h"

namespace window_backend {

// message_box.cpp. Shows the box until it is answered or dismissed; the button that ended it
// (IDOK, IDYES, IDNO), 0 when it could not be shown.
int ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type);
// What a box's type asks for, read the same way on both sides: Yes and No rather than OK, and
// the answer of its default button.
bool AsksYesNo(UINT type);
int DefaultAnswer(UINT type);

// ui_calls.cpp. On the UI thread: readies the queue that PostCall posts to.
void OpenCallQueue();
// From any thread: queues `call` to run on the UI thread; false when there is no queue yet.
bool PostCall(std::function<void()> call);

// win_app.cpp. The running executable's file name, without its folder; empty when it cannot
// be had (yet).
std::string ProgramFileName();

// The mnemonic of a menu text: the ASCII character after a single '&', upper-cased, or 0.
inline char Mnemonic(const char* text) {
    for (const char* c = text; c[0] != '\0' && c[1] != '\0'; ++c) {
        if (c[0] != '&') {
            continue;
        }
        if (c[1] == '&') {
            ++c;  // "&&" is a plain '&'
            continue;
        }
        const auto key = static_cast<unsigned char>(c[1]);
        return key < 0x80 ? static_cast<char>(std::toupper(key)) : 0;
    }
    return 0;
}

}  // namespace window_backend
