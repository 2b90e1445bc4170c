/*
 * Carries each window operation from the UI thread to the page's main thread as a call into
 * Module.rxUi, which MAIN_THREAD_EM_ASM runs there synchronously while the caller waits for its
 * result. C strings cross as pointers that the page reads with UTF8ToString. CreateDialog works in
 * three steps: the dialog, one addControl per template control, then showDialog, so the page shows
 * a dialog only once it has all its controls. GetText has the page copy into a buffer owned here,
 * which grows until the text fits.
 */
#include "platform/window/web/page_calls.h"

#include <emscripten.h>

#include <vector>

namespace page {

void CreateDialog(int dialog, int parent, const DialogTemplate& t) {
    MAIN_THREAD_EM_ASM({ Module.rxUi.createDialog($0, $1, UTF8ToString($2), $3, $4, $5, $6); },
                       dialog, parent, t.caption, t.cx, t.cy, t.pointSize, t.id);
    // A control without text is sent as an empty string, so the page always reads one.
    for (const DialogControl& c : t.controls) {
        MAIN_THREAD_EM_ASM(
            { Module.rxUi.addControl($0, $1, $2, UTF8ToString($3), $4, $5, $6, $7, $8, $9); },
            dialog, c.id, static_cast<int>(c.kind), c.text != nullptr ? c.text : "", c.rect.x,
            c.rect.y, c.rect.cx, c.rect.cy, static_cast<int>(c.style), c.iconId);
    }
    MAIN_THREAD_EM_ASM({ Module.rxUi.showDialog($0); }, dialog);
}

void DestroyDialog(int dialog) {
    MAIN_THREAD_EM_ASM({ Module.rxUi.destroyDialog($0); }, dialog);
}

void Set(int dialog, int control, What what, int value, const char* text, int extra) {
    // A null text reaches the page as an empty string, since the script tests the pointer before
    // reading it.
    MAIN_THREAD_EM_ASM({ Module.rxUi.set($0, $1, $2, $3, $4 ? UTF8ToString($4) : "", $5); }, dialog,
                       control, static_cast<int>(what), value, text, extra);
}

int GetInt(int dialog, int control, What what, int index) {
    return MAIN_THREAD_EM_ASM_INT({ return Module.rxUi.getInt($0, $1, $2, $3); }, dialog, control,
                                  static_cast<int>(what), index);
}

std::string GetText(int dialog, int control, What what, int index) {
    // The script returns the bytes the text needs, terminator included, and copies only when they
    // fit; a 300-byte text first returns 301 with nothing copied, the buffer grows to 301, and the
    // second round copies it.
    std::vector<char> buffer(256);
    for (;;) {
        const int needed = MAIN_THREAD_EM_ASM_INT(
            {
                const text = Module.rxUi.getText($0, $1, $2, $3);
                const bytes = lengthBytesUTF8(text) + 1;
                if (bytes <= $5) {
                    stringToUTF8(text, $4, $5);
                }
                return bytes;
            },
            dialog, control, static_cast<int>(what), index, buffer.data(),
            static_cast<int>(buffer.size()));
        if (needed <= static_cast<int>(buffer.size())) {
            // The copy ends at the terminator that stringToUTF8 writes.
            return std::string(buffer.data());
        }
        buffer.resize(static_cast<std::size_t>(needed));
    }
}

void ShowBox(int box, int dialog, const char* text, const char* caption, unsigned type) {
    MAIN_THREAD_EM_ASM({ Module.rxUi.showBox($0, $1, UTF8ToString($2), UTF8ToString($3), $4); },
                       box, dialog, text, caption, static_cast<int>(type));
}

void CloseBox(int box) {
    MAIN_THREAD_EM_ASM({ Module.rxUi.closeBox($0); }, box);
}

}  // namespace page
