#include "platform/window/dialog.h"

#include <emscripten.h>

#include <map>

#include "platform/window/web/page_calls.h"
#include "platform/window/web/ui_loop.h"

namespace {

// The dialogs that take the page's events, by their number on the page. UI thread only.
std::map<int, CDialog*>& OpenDialogs() {
    static std::map<int, CDialog*> dialogs;
    return dialogs;
}

}  // namespace

// The running dialog: its number on the page and the handles of its window and controls.
class CDialog::Window {
  public:
    explicit Window(CDialog& owner) : m_id(s_next++) {
        m_self = HWND__{m_id, 0};
        m_menu = HMENU__{m_id};
        for (const DialogControl& control : owner.m_template.controls) {
            if (control.id != IDC_STATIC) {
                m_items.emplace(control.id, HWND__{m_id, control.id});
            }
        }
        OpenDialogs().emplace(m_id, &owner);
    }
    ~Window() { OpenDialogs().erase(m_id); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int Id() const { return m_id; }
    HWND Self() { return &m_self; }
    HMENU Menu() { return &m_menu; }
    HWND Item(int id) {
        const auto it = m_items.find(id);
        return it != m_items.end() ? &it->second : nullptr;
    }

    // A window that has ended takes no more commands, as a destroyed one would not.
    void End(int result) {
        OpenDialogs().erase(m_id);
        m_ended = true;
        m_result = result;
    }
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }

  private:
    static inline int s_next = 1;  // UI thread only

    const int m_id;
    HWND__ m_self{};
    HMENU__ m_menu{};
    std::map<int, HWND__> m_items;
    bool m_ended = false;
    int m_result = IDCANCEL;
};

HWND CDialog::GetDlgItem(int id) const {
    return m_window != nullptr ? m_window->Item(id) : nullptr;
}

// The page draws the window menu; there is no system's menu to revert to.
CMenu* CDialog::GetSystemMenu(BOOL) {
    if (m_window == nullptr) {
        return nullptr;
    }
    m_systemMenu.Attach(m_window->Menu());
    return &m_systemMenu;
}

// Close from the window menu is the close box.
void CDialog::OnSysCommand(UINT id) {
    if ((id & 0xFFF0) == SC_CLOSE && m_window != nullptr) {
        OnCommand(IDCANCEL);
    }
}

void CDialog::EndWindow(int result) {
    m_window->End(result);
}

INT_PTR CDialog::DoModal() {
    if (m_window != nullptr || !web_ui::OnUiThread()) {
        return -1;
    }
    Window window(*this);
    m_window = &window;
    m_hWnd = window.Self();
    const int parent = m_parent != nullptr && m_parent->GetSafeHwnd() != nullptr
                           ? m_parent->GetSafeHwnd()->dialog
                           : 0;
    page::CreateDialog(window.Id(), parent, m_template);
    if (OnInitDialog()) {
        page::Set(window.Id(), 0, page::kFocus);
    }
    web_ui::RunUntil([&window] { return window.Ended(); });
    OnDestroy();

    Unbind();
    m_hWnd = nullptr;
    m_window = nullptr;
    page::DestroyDialog(window.Id());
    return window.Result();
}

namespace {

void OnWindow(int dialog, void (*deliver)(CDialog&, UINT), UINT id) {
    web_ui::Post([dialog, deliver, id] {
        const auto it = OpenDialogs().find(dialog);
        if (it != OpenDialogs().end()) {
            deliver(*it->second, id);
        }
    });
}

}  // namespace

// The page's events, on its main thread: a push button's click, Return for the default button,
// Escape and the close box (IDCANCEL), a window menu item.
extern "C" EMSCRIPTEN_KEEPALIVE void rx_ui_command(int dialog, int id) {
    OnWindow(
        dialog, [](CDialog& owner, UINT command) { owner.SendCommand(command); },
        static_cast<UINT>(id));
}

extern "C" EMSCRIPTEN_KEEPALIVE void rx_ui_syscommand(int dialog, int id) {
    OnWindow(
        dialog, [](CDialog& owner, UINT command) { owner.SendSysCommand(command); },
        static_cast<UINT>(id));
}
