#include "platform/window/ui_calls.h"

#include "platform/window/backend.h"
#include "platform/window/web/ui_loop.h"

bool CUiCalls::OnUiThread() {
    return web_ui::OnUiThread();
}

// The UI thread's loop is made with the UI thread.
void window_backend::OpenCallQueue() {}

bool window_backend::PostCall(std::function<void()> call) {
    return web_ui::Post(std::move(call));
}
