#include "platform/window/qt/message_box.h"

#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "platform/window/dialog_template.h"
#include "platform/window/qt/wnd.h"

namespace {

constexpr UINT kButtonsMask = 0x0000000F;
constexpr UINT kIconMask = 0x000000F0;
constexpr UINT kDefaultMask = 0x00000F00;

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

bool AsksYesNo(UINT type) {
    return (type & kButtonsMask) == MB_YESNO;
}

int DefaultAnswer(UINT type) {
    if (!AsksYesNo(type)) {
        return IDOK;
    }
    return (type & kDefaultMask) == MB_DEFBUTTON1 ? IDYES : IDNO;
}

}  // namespace

int MessageBoxA(CWnd* owner, const char* text, const char* caption, UINT type) {
    if (std::getenv("RX300_TEST_DISMISS_BOXES") != nullptr) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        std::fflush(stderr);
        return DefaultAnswer(type);
    }
    QWidget* parent = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    const bool yesNo = AsksYesNo(type);
    // The box lives on the heap with its owner as parent, so that a closing owner finds it.
    QPointer<QMessageBox> box =
        new QMessageBox(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
    if (yesNo) {
        box->setDefaultButton(DefaultAnswer(type) == IDYES ? QMessageBox::Yes : QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    }
    const int chosen = box->exec();
    delete box.data();
    if (!yesNo) {
        return IDOK;
    }
    // Anything but Yes, a dismissal included, is No.
    return chosen == QMessageBox::Yes ? IDYES : IDNO;
}

void DismissMessageBoxes(CWnd& owner) {
    if (owner.GetSafeHwnd() == nullptr) {
        return;
    }
    for (QMessageBox* box : owner.GetSafeHwnd()->findChildren<QMessageBox*>()) {
        box->done(QMessageBox::Ok);
    }
}
