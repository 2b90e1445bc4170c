// What the window layer's opaque handles are under Qt: an HWND is a widget, an HICON an icon,
// an HMENU a menu. Tests that look at the widgets use these too.
#pragma once

#include "platform/window/wnd.h"

class QIcon;
class QMenu;
class QWidget;

inline QWidget* ToWidget(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}
inline HWND ToHwnd(QWidget* widget) {
    return reinterpret_cast<HWND>(widget);
}

inline const QIcon* ToIcon(HICON icon) {
    return reinterpret_cast<const QIcon*>(icon);
}
inline HICON ToHicon(const QIcon* icon) {
    return reinterpret_cast<HICON>(const_cast<QIcon*>(icon));
}

inline QMenu* ToMenu(HMENU menu) {
    return reinterpret_cast<QMenu*>(menu);
}
inline HMENU ToHmenu(QMenu* menu) {
    return reinterpret_cast<HMENU>(menu);
}
