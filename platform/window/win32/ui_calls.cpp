#include "platform/window/win32/ui_calls.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

// After the project's headers, as everywhere in this layer.
#include <windows.h>

// Shared with the queued calls, which may still be in the UI thread's queue when the owner
// has gone: they find it closed and do nothing.
struct CUiCalls::State {
    std::mutex mutex;  // the closed flag and the done flags of the waiting calls
    std::condition_variable changed;
    bool closed = false;
};

namespace {

constexpr UINT kRunCall = WM_APP + 1;
constexpr char kWindowClass[] = "rx300.UiCalls";

// The first thread to ask, which static initialisation below makes the main thread.
DWORD UiThread() {
    static const DWORD thread = GetCurrentThreadId();
    return thread;
}
const DWORD g_uiThread = UiThread();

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

// On the UI thread only; the window lives as long as the program.
void MakeCallWindow() {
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

}  // namespace

CUiCalls::CUiCalls() : m_state(std::make_shared<State>()) {
    if (OnUiThread()) {
        MakeCallWindow();
    }
}

CUiCalls::~CUiCalls() {
    Close();
}

bool CUiCalls::OnUiThread() {
    return GetCurrentThreadId() == g_uiThread;
}

bool CUiCalls::IsClosed() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->closed;
}

void CUiCalls::Close() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->closed = true;
    }
    m_state->changed.notify_all();
}

void CUiCalls::Run(std::function<void()> call) {
    if (OnUiThread()) {
        if (!IsClosed()) {
            call();
        }
        return;
    }
    HWND window = g_callWindow.load();
    if (window == nullptr || IsClosed()) {
        return;
    }
    auto done = std::make_shared<bool>(false);
    auto* queued = new std::function<void()>([state = m_state, done, call = std::move(call)] {
        // What the calls touch is destroyed on this thread only, and after Close(): a call
        // that finds the state open runs to its end with everything still there.
        bool closed;
        {
            std::lock_guard lock(state->mutex);
            closed = state->closed;
        }
        if (!closed) {
            call();
        }
        {
            std::lock_guard lock(state->mutex);
            *done = true;
        }
        state->changed.notify_all();
    });
    if (!PostMessageA(window, kRunCall, 0, reinterpret_cast<LPARAM>(queued))) {
        delete queued;
        return;
    }
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [&] { return *done || m_state->closed; });
}
