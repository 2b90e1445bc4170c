/*
 * Gives CWnd and its controls their behaviour on Qt. Each call turns m_hWnd back into its widget
 * and, for controls, casts it to the expected Qt class. It does nothing, or returns 0, an empty
 * string or CB_ERR, when the handle is null or of another class. Text crosses as UTF-8, and combo
 * boxes also keep each item's original bytes as item data.
 */
#include "platform/window/wnd.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "platform/window/qt/handles.h"

namespace {

QString FromBytes(const char* text) {
    // Null text becomes the empty string.
    return QString::fromUtf8(text != nullptr ? text : "");
}

}  // namespace

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char* text) {
    QMenu* menu = ToMenu(m_hMenu);
    // A CMenu not attached to a QMenu appends nothing and returns 0.
    if (menu == nullptr) {
        return 0;
    }
    if (flags & MF_SEPARATOR) {
        menu->addSeparator();
    } else {
        // The id is stored as the action's data, where the dialog reads it back for OnSysCommand.
        menu->addAction(FromBytes(text))->setData(QVariant::fromValue(id));
    }
    return 1;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    QWidget* widget = ToWidget(m_hWnd);
    if (widget == nullptr) {
        return 0;
    }
    // Returns nonzero when the widget was disabled before the call, zero when it was enabled.
    const BOOL wasDisabled = widget->isEnabled() ? 0 : 1;
    widget->setEnabled(enable != 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    const QWidget* widget = ToWidget(m_hWnd);
    return widget != nullptr && widget->isEnabled() ? 1 : 0;
}

void CWnd::SetWindowText(const char* text) {
    QWidget* widget = ToWidget(m_hWnd);
    if (widget == nullptr) {
        return;
    }
    const QString value = FromBytes(text);
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        button->setText(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (widget->isWindow()) {
        widget->setWindowTitle(value);
    }
}

std::string CWnd::GetWindowText() const {
    QWidget* widget = ToWidget(m_hWnd);
    if (widget == nullptr) {
        return {};
    }
    QString value;
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        value = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        value = label->text();
    } else {
        // Any other widget answers its window title.
        value = widget->windowTitle();
    }
    return value.toUtf8().toStdString();
}

// The window manager shows one icon and scales it; the large and the small icon are one.
void CWnd::SetIcon(HICON icon, BOOL) {
    // A null handle or icon changes nothing.
    if (m_hWnd != nullptr && icon != nullptr) {
        ToWidget(m_hWnd)->setWindowIcon(*ToIcon(icon));
    }
}

namespace {

QComboBox* Combo(HWND window) {
    return qobject_cast<QComboBox*>(ToWidget(window));
}
QProgressBar* Progress(HWND window) {
    return qobject_cast<QProgressBar*>(ToWidget(window));
}

}  // namespace

void CComboBox::ResetContent() {
    if (auto* combo = Combo(m_hWnd)) {
        combo->clear();
        // This leaves GetCurSel reporting -1, which is CB_ERR.
        combo->setCurrentIndex(-1);
    }
}

int CComboBox::AddString(const char* text) {
    auto* combo = Combo(m_hWnd);
    if (combo == nullptr) {
        return CB_ERR;
    }
    const QByteArray bytes(text != nullptr ? text : "");
    // Adding to an empty list would select the item; a list starts without a selection.
    const int selected = combo->currentIndex();
    // The display text is decoded as UTF-8; the data keeps the exact bytes for GetLBText.
    combo->addItem(QString::fromUtf8(bytes), bytes);
    combo->setCurrentIndex(selected);
    // Items are always appended, so the new item's index is the last one.
    return combo->count() - 1;
}

int CComboBox::GetCount() const {
    auto* combo = Combo(m_hWnd);
    return combo != nullptr ? combo->count() : 0;
}

std::string CComboBox::GetLBText(int index) const {
    auto* combo = Combo(m_hWnd);
    // Out-of-range indices give an empty string rather than an error.
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return {};
    }
    return combo->itemData(index).toByteArray().toStdString();
}

int CComboBox::SetCurSel(int index) {
    auto* combo = Combo(m_hWnd);
    // -1 is accepted and clears the selection; its return value then equals CB_ERR.
    if (combo == nullptr || index < -1 || index >= combo->count()) {
        return CB_ERR;
    }
    combo->setCurrentIndex(index);
    return index;
}

int CComboBox::GetCurSel() const {
    auto* combo = Combo(m_hWnd);
    // Qt's -1 for no selection equals CB_ERR.
    return combo != nullptr ? combo->currentIndex() : CB_ERR;
}

// A progress bar keeps its position inside its range, as the position it shows.
void CProgressCtrl::SetRange32(int lower, int upper) {
    if (auto* bar = Progress(m_hWnd)) {
        const int position = bar->value();
        bar->setRange(lower, upper);
        // The old position is clamped into the new range: at 80, a new range of 0 to 50 leaves 50.
        bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    }
}

void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* bar = Progress(m_hWnd);
    lower = bar != nullptr ? bar->minimum() : 0;
    upper = bar != nullptr ? bar->maximum() : 0;
}

int CProgressCtrl::SetPos(int position) {
    auto* bar = Progress(m_hWnd);
    if (bar == nullptr) {
        return 0;
    }
    const int previous = bar->value();
    // Out-of-range positions are clamped, and the old position is returned: at 30 in 0 to 100,
    // SetPos(150) shows 100 and returns 30.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* bar = Progress(m_hWnd);
    return bar != nullptr ? bar->value() : 0;
}
