/*
 * Builds and runs a dialog on Qt. CDialog::Window, a QDialog, turns the owner's DialogTemplate
 * into widgets placed in dialog units and records each control that has an id for GetDlgItem. It
 * routes button clicks, Escape and window-menu choices back to the owning CDialog. DoModal creates
 * the window, calls OnInitDialog and adds Alt shortcuts for the menu items. It then runs exec
 * unless the dialog already ended, calls OnDestroy, unbinds and deletes the window. The window
 * menu is a context menu whose actions carry their command id as data.
 */
#include "platform/window/dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <utility>

#include "platform/window/backend.h"
#include "platform/window/qt/handles.h"
#include "platform/window/win_app.h"

namespace {

// Rounds to nearest by adding half the denominator before the integer division: MulDiv(10, 7, 4)
// is (70 + 2) / 4 = 18.
int MulDiv(int value, int numerator, int denominator) {
    return (value * numerator + denominator / 2) / denominator;
}

// Dialog units: a quarter of the font's average character width, an eighth of its height.
struct BaseUnits {
    int cx;
    int cy;

    explicit BaseUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int width =
            metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        // The width over 26 is twice the average character width, and (w / 26 + 1) / 2 rounds it
        // back to one: a width of 338 gives (13 + 1) / 2 = 7.
        cx = (width / 26 + 1) / 2;
        // The full font height; Map divides it by 8 per vertical unit.
        cy = metrics.height();
    }

    // Maps both edges and subtracts, so adjacent controls meet without rounding gaps: with cx 7, x
    // 10 and width 20 give left 18 and right MulDiv(30, 7, 4) = 53, so width 35.
    QRect Map(const DialogRect& r) const {
        const int left = MulDiv(r.x, cx, 4);
        const int top = MulDiv(r.y, cy, 8);
        return QRect(left, top, MulDiv(r.x + r.cx, cx, 4) - left, MulDiv(r.y + r.cy, cy, 8) - top);
    }
};

}  // namespace

// The dialog's window, its controls and its window menu, made from the dialog's template.
class CDialog::Window : public QDialog {
  public:
    // The hints keep a title, a window menu and a close box only. The menu starts with Close
    // carrying SC_CLOSE. The controls are created here, so they exist before DoModal calls
    // OnInitDialog.
    Window(CDialog& owner, QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
          m_owner(owner),
          m_menu(new QMenu(this)) {
        m_menu->addAction(QStringLiteral("Close"))
            ->setData(QVariant::fromValue(UINT_PTR{SC_CLOSE}));
        CreateControls();
    }

    // Escape and the close box.
    void reject() override { m_owner.OnCommand(IDCANCEL); }

    // Marks the end before done(), so DoModal can tell that a dialog ended inside OnInitDialog,
    // before exec, and take its result instead of running it.
    void End(int result) {
        m_ended = true;
        QDialog::done(result);
    }
    bool Ended() const { return m_ended; }

    // Linear search; nullptr for IDC_STATIC controls and unknown ids, and the first match wins if
    // a template repeats an id.
    QWidget* Item(int id) const {
        for (const auto& [itemId, widget] : m_items) {
            if (itemId == id) {
                return widget;
            }
        }
        return nullptr;
    }
    QWidget* FirstTabStop() const { return m_firstTabStop; }
    QMenu* Menu() const { return m_menu; }

    // The menu's items whose text has a mnemonic also answer to Alt and that key: the program
    // has added its own by now.
    void AddMenuShortcuts() {
        for (QAction* action : m_menu->actions()) {
            const char key = window_backend::Mnemonic(action->text().toUtf8().constData());
            if (action->isSeparator() || key == 0) {
                continue;
            }
            // The command id comes back from the action's data, where the constructor and
            // CMenu::AppendMenu store it as UINT_PTR.
            const UINT id = static_cast<UINT>(action->data().value<UINT_PTR>());
            auto* shortcut =
                new QShortcut(QKeySequence(QStringLiteral("Alt+") + QChar::fromLatin1(key)), this);
            QObject::connect(shortcut, &QShortcut::activated, this,
                             [this, id] { m_owner.OnSysCommand(id); });
        }
    }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // exec blocks until the menu closes; a dismissed menu returns nullptr and sends nothing.
        if (QAction* chosen = m_menu->exec(event->globalPos())) {
            m_owner.OnSysCommand(static_cast<UINT>(chosen->data().value<UINT_PTR>()));
        }
    }

  private:
    void CreateControls();

    CDialog& m_owner;
    QMenu* m_menu;
    bool m_ended = false;
    std::vector<std::pair<int, QWidget*>> m_items;
    QWidget* m_firstTabStop = nullptr;
};

// The font is set before BaseUnits is computed, so the units and the widgets share the template's
// point size. The window is fixed at the template's client size.
void CDialog::Window::CreateControls() {
    const DialogTemplate& dialogTemplate = m_owner.m_template;
    QFont font = QApplication::font();
    font.setPointSize(dialogTemplate.pointSize);
    setFont(font);
    const BaseUnits units(font);
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    const QRect client = units.Map({0, 0, dialogTemplate.cx, dialogTemplate.cy});
    setFixedSize(client.size());

    // Tab stops are chained in template order; the first one becomes the focus target for DoModal.
    QWidget* previousTabStop = nullptr;
    for (const DialogControl& control : dialogTemplate.controls) {
        const QString text = QString::fromUtf8(control.text);
        QRect rect = units.Map(control.rect);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::kPushButton: {
                auto* button = new QPushButton(text, this);
                // Return goes to the template's default button alone, never to the button that
                // happens to have the focus: a default button that gets disabled hands the focus
                // to its neighbour, and a second Return must not press that one.
                button->setAutoDefault(false);
                button->setDefault((control.style & kDefaultButton) != 0);
                const UINT id = static_cast<UINT>(control.id);
                QObject::connect(button, &QPushButton::clicked, this,
                                 [this, id] { m_owner.OnCommand(id); });
                widget = button;
                break;
            }
            case ControlKind::kStaticText: {
                auto* label = new QLabel(text, this);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setWordWrap(true);
                widget = label;
                break;
            }
            case ControlKind::kStaticIcon: {
                auto* label = new QLabel(this);
                // A missing icon leaves an empty label; the pixmap is square, at the smaller side
                // of the control's rectangle.
                if (HICON icon = AfxLoadIcon(static_cast<UINT>(control.iconId))) {
                    const int side = std::min(rect.width(), rect.height());
                    label->setPixmap(ToIcon(icon)->pixmap(side, side));
                }
                widget = label;
                break;
            }
            case ControlKind::kStaticPicture:
                widget = new QLabel(this);
                break;
            case ControlKind::kComboBox: {
                auto* combo = new QComboBox(this);
                // Only kDropDownList makes a non-editable list; any other combo box lets the user
                // type.
                combo->setEditable((control.style & kDropDownList) == 0);
                // The template's height is that of the opened list; the box itself is one line.
                const int closed = combo->sizeHint().height();
                const int line = std::max(1, QFontMetrics(font).height());
                // The list shows as many lines as fit in the template height beyond the closed
                // box, at least one: 100 pixels, a 24-pixel box and 16-pixel lines give (100 - 24)
                // / 16 = 4.
                combo->setMaxVisibleItems(std::max(1, (rect.height() - closed) / line));
                rect.setHeight(closed);
                widget = combo;
                break;
            }
            case ControlKind::kProgressBar: {
                auto* bar = new QProgressBar(this);
                // Every bar starts at 0 in the range 0 to 100.
                bar->setRange(0, 100);
                bar->setValue(0);
                bar->setTextVisible(false);
                widget = bar;
                break;
            }
            case ControlKind::kEdit: {
                auto* edit = new QLineEdit(text, this);
                edit->setReadOnly((control.style & kReadOnly) != 0);
                edit->setFrame((control.style & kNoBorder) == 0);
                // A read-only edit takes the window colour as its base, so it does not look
                // typeable.
                if (edit->isReadOnly()) {
                    QPalette palette = edit->palette();
                    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
                    edit->setPalette(palette);
                }
                widget = edit;
                break;
            }
        }
        // Each kind sets widget, and a combo box's rect has already been cut to one line.
        widget->setGeometry(rect);
        if (control.style & kTabStop) {
            widget->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, widget);
            } else {
                m_firstTabStop = widget;
            }
            previousTabStop = widget;
        } else if (control.kind != ControlKind::kPushButton) {
            widget->setFocusPolicy(Qt::NoFocus);
        }
        // Only controls with a real id are reachable through Item and GetDlgItem.
        if (control.id != IDC_STATIC) {
            m_items.emplace_back(control.id, widget);
        }
    }
}

// nullptr whenever no dialog window is running.
HWND CDialog::GetDlgItem(int id) const {
    return m_window != nullptr ? ToHwnd(m_window->Item(id)) : nullptr;
}

// There is no system's menu to revert to.
CMenu* CDialog::GetSystemMenu(BOOL) {
    if (m_window == nullptr) {
        return nullptr;
    }
    // Each call attaches the same QMenu again, so items appended through it land in the context
    // menu.
    m_systemMenu.Attach(ToHmenu(m_window->Menu()));
    return &m_systemMenu;
}

void CDialog::OnSysCommand(UINT id) {
    // The low four bits are masked off, so any SC_CLOSE variant closes the window; every other
    // command is ignored.
    if ((id & 0xFFF0) == SC_CLOSE && m_window != nullptr) {
        m_window->close();
    }
}

void CDialog::EndWindow(int result) {
    // Window::End records the result and finishes exec, or lets DoModal skip it.
    m_window->End(result);
}

INT_PTR CDialog::DoModal() {
    // A dialog already running, or a program without a QApplication, gets -1 and no window.
    if (m_window != nullptr || QApplication::instance() == nullptr) {
        return -1;
    }
    QWidget* parentWidget = m_parent != nullptr ? ToWidget(m_parent->GetSafeHwnd()) : nullptr;
    // The QPointer is used to reach the window after exec.
    QPointer<Window> window = new Window(*this, parentWidget);
    m_window = window.data();
    m_hWnd = ToHwnd(m_window);

    // Focus goes to the first tab stop only when OnInitDialog returns nonzero.
    if (OnInitDialog() && m_window->FirstTabStop() != nullptr) {
        m_window->FirstTabStop()->setFocus();
    }
    // Shortcuts come after OnInitDialog, once the program has appended its own menu items.
    m_window->AddMenuShortcuts();

    int result = IDCANCEL;
    if (!window->Ended()) {
        result = window->exec();
    } else {
        result = window->result();
    }
    // OnDestroy still sees the window and its controls; they are unbound and the pointers cleared
    // before the window is deleted, so IsRunning is false by then.
    OnDestroy();

    Unbind();
    m_hWnd = nullptr;
    m_window = nullptr;
    delete window.data();
    return result;
}
