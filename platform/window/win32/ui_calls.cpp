#include "platform/window/ui_calls.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/window/backend.h"

// After the project's headers, as everywhere in this layer.
#include <windows.h>

namespace {

constexpr UINT kRunCall = WM_APP + 1;
constexpr char kWindowClass[] = "rx300.UiCalls";

// The first thread to ask, which static initialisation below makes the main thread.
DWORD UiThread() {
    static const DWORD thread = GetCurrentThreadId();
    return thread;
}
const DWORD g_uiThread = UiThread();

// A hidden message-only window: its messages reach it through every message loop.
std::atomic<HWND> g_callWindow{nullptr};

LRESULT CALLBACK CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunCall) {
        const std::unique_ptr<std::function<void()>> queued(
            reinterpret_cast<std::function<void()>*>(lParam));
        (*queued)();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

bool CUiCalls::OnUiThread() {
    return GetCurrentThreadId() == g_uiThread;
}

// The window lives as long as the program.
void window_backend::OpenCallQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = CallWindowProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassA(&windowClass);
        g_callWindow = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr);
    });
}

bool window_backend::PostCall(std::function<void()> call) {
    HWND window = g_callWindow.load();
    if (window == nullptr) {
        return false;
    }
    auto* queued = new std::function<void()>(std::move(call));
    if (!PostMessageA(window, kRunCall, 0, reinterpret_cast<LPARAM>(queued))) {
        delete queued;
        return false;
    }
    return true;
}
