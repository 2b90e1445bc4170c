/*
 * Shows message boxes with Qt. ShowMessageBox builds a QMessageBox parented to the owner's widget,
 * runs it modally and maps the button pressed to IDOK, IDYES or IDNO. DismissMessageBoxes finds
 * those boxes among the owner's children and finishes them with Ok. The heap allocation and the
 * parent link let DismissMessageBoxes reach a box that ShowMessageBox is still running.
 */
#include "platform/window/message_box.h"

#include <QMessageBox>
#include <QPointer>

#include "platform/window/backend.h"
#include "platform/window/qt/handles.h"

namespace {

constexpr UINT kIconMask = 0x000000F0;

// Reads bits 4 to 7; a value other than the four MB_ICON constants shows no icon.
QMessageBox::Icon IconOf(UINT type) {
    switch (type & kIconMask) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int window_backend::ShowMessageBox(CWnd* owner, const char* text, const char* caption, UINT type) {
    QWidget* parent = owner != nullptr ? ToWidget(owner->GetSafeHwnd()) : nullptr;
    const bool yesNo = AsksYesNo(type);
    // The box lives on the heap with its owner as parent, so that a closing owner finds it.
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (yesNo) {
        box->setDefaultButton(DefaultAnswer(type) == IDYES ? QMessageBox::Yes : QMessageBox::No);
        // Escape and the close box answer No.
        box->setEscapeButton(QMessageBox::No);
    }
    const int chosen = box->exec();
    // Deleting through the tracked pointer does nothing if the box has already been destroyed
    // while exec ran.
    delete box.data();
    if (!yesNo) {
        return IDOK;
    }
    // A box finished by DismissMessageBoxes returns QMessageBox::Ok, which is not Yes, so a Yes/No
    // box reads it as IDNO.
    return chosen == QMessageBox::Yes ? IDYES : IDNO;
}

void DismissMessageBoxes(CWnd& owner) {
    QWidget* window = ToWidget(owner.GetSafeHwnd());
    if (window == nullptr) {
        return;
    }
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        box->done(QMessageBox::Ok);
    }
}
