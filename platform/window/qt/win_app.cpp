/*
 * Provides application-level Qt services: the program's file name, and icons loaded once from the
 * program's ICON resources and cached by id. AfxWinMain creates the QApplication, lets the CWinApp
 * initialise, then runs the event loop.
 */
#include "platform/window/win_app.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <map>

#include "platform/resource.h"
#include "platform/window/backend.h"
#include "platform/window/qt/handles.h"

std::string window_backend::ProgramFileName() {
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

HICON AfxLoadIcon(UINT id) {
    // Pixmaps need a GUI application, so without one no icon is made.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    // Never freed: icons outlive every window, and freeing pixmaps after the GUI has gone
    // down is not safe.
    static auto* icons = new std::map<UINT, QIcon*>;
    if (auto found = icons->find(id); found != icons->end()) {
        return ToHicon(found->second);
    }
    HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(static_cast<int>(id)), "ICON");
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    QPixmap pixmap;
    // A missing resource or undecodable data returns nullptr and caches nothing, so a later call
    // tries again.
    if (bytes == nullptr ||
        !pixmap.loadFromData(static_cast<const uchar*>(bytes), SizeofResource(nullptr, resource))) {
        return nullptr;
    }
    auto* icon = new QIcon(pixmap);
    icons->emplace(id, icon);
    return ToHicon(icon);
}

int AfxWinMain(int argc, char** argv) {
    QApplication application(argc, argv);
    CWinApp* app = AfxGetApp();
    // A missing app or a false InitInstance ends with 0 before the event loop starts.
    if (app == nullptr || !app->InitInstance()) {
        return 0;
    }
    return QApplication::exec();
}
