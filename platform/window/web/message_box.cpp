#include "platform/window/message_box.h"

#include <emscripten.h>

#include <map>

#include "platform/window/backend.h"
#include "platform/window/web/page_calls.h"
#include "platform/window/web/ui_loop.h"

namespace {

struct OpenBox {
    int dialog;  // the owner's number on the page; 0 for none
    int answer = 0;
};

// The boxes up now, by number. UI thread only.
std::map<int, OpenBox>& OpenBoxes() {
    static std::map<int, OpenBox> boxes;
    return boxes;
}
int g_nextBox = 1;

void Answer(int box, int answer) {
    const auto it = OpenBoxes().find(box);
    if (it != OpenBoxes().end() && it->second.answer == 0) {
        it->second.answer = answer;
    }
}

}  // namespace

// The page shows the box over its owner and answers with the button pressed: IDOK, IDYES, or
// IDNO (Escape and the close button of a Yes/No box too).
int window_backend::ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type) {
    if (!web_ui::OnUiThread()) {
        return 0;
    }
    const int box = g_nextBox++;
    const int dialog =
        owner != nullptr && owner->GetSafeHwnd() != nullptr ? owner->GetSafeHwnd()->dialog : 0;
    OpenBoxes().emplace(box, OpenBox{dialog});
    page::ShowBox(box, dialog, text, caption, type);
    web_ui::RunUntil([box] { return OpenBoxes().at(box).answer != 0; });
    const int answer = OpenBoxes().at(box).answer;
    OpenBoxes().erase(box);
    page::CloseBox(box);
    return answer;
}

void DismissMessageBoxes(CWnd& owner) {
    if (owner.GetSafeHwnd() == nullptr) {
        return;
    }
    for (auto& [box, open] : OpenBoxes()) {
        if (open.dialog == owner.GetSafeHwnd()->dialog) {
            Answer(box, IDOK);
        }
    }
}

// The page's answer, on its main thread.
extern "C" EMSCRIPTEN_KEEPALIVE void rx_ui_box_answer(int box, int answer) {
    web_ui::Post([box, answer] { Answer(box, answer); });
}
