/*
 * Implements CUiCalls on Qt: the UI thread is the application object's thread, and calls posted
 * from elsewhere are queued on its event loop.
 */
#include "platform/window/ui_calls.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "platform/window/backend.h"

bool CUiCalls::OnUiThread() {
    auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// The application's own event queue serves: nothing to make.
void window_backend::OpenCallQueue() {}

bool window_backend::PostCall(std::function<void()> call) {
    auto* app = QCoreApplication::instance();
    // False without an application or when Qt refuses the queued call, so Run does not wait.
    return app != nullptr && QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
}
