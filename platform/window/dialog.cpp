/*
 * Holds CDialog's toolkit-neutral part: DDX_Control attaches each control and records it in
 * m_bound, so Unbind can detach exactly those controls and drop the menu.
 */
#include "platform/window/dialog.h"

#include "platform/window/message_box.h"

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    CDialog& dialog = exchange->Dialog();
    control.Attach(dialog.GetDlgItem(id));
    dialog.m_bound.push_back(&control);
}

CDialog::CDialog(const DialogTemplate& dialogTemplate, CWnd* parent)
    : m_template(dialogTemplate), m_parent(parent) {}

BOOL CDialog::OnInitDialog() {
    CDataExchange exchange(*this);
    DoDataExchange(&exchange);
    return 1;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnCommand(UINT id) {
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::EndDialog(int result) {
    if (m_hWnd == nullptr) {
        return;
    }
    // The dialog's message boxes go first, so none outlives the window it belongs to.
    DismissMessageBoxes(*this);
    EndWindow(result);
}

void CDialog::Unbind() {
    for (CWnd* control : m_bound) {
        control->Detach();
    }
    m_bound.clear();
    m_systemMenu.Attach(nullptr);
}
