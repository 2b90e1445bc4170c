#include "platform/window/web/ui_loop.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace web_ui {

namespace {

std::mutex g_mutex;  // the queue and the UI thread's id
std::condition_variable g_posted;
std::deque<std::function<void()>> g_queue;
bool g_hasUiThread = false;
std::thread::id g_uiThread;

}  // namespace

void BecomeUiThread() {
    std::lock_guard lock(g_mutex);
    g_uiThread = std::this_thread::get_id();
    g_hasUiThread = true;
}

bool OnUiThread() {
    std::lock_guard lock(g_mutex);
    return g_hasUiThread && g_uiThread == std::this_thread::get_id();
}

bool Post(std::function<void()> call) {
    {
        std::lock_guard lock(g_mutex);
        if (!g_hasUiThread) {
            return false;
        }
        g_queue.push_back(std::move(call));
    }
    g_posted.notify_one();
    return true;
}

// A call may run a nested loop (a dialog, a message box); it is taken off the queue first, so
// that the nested loop goes on with the calls after it.
void RunUntil(const std::function<bool()>& done) {
    while (!done()) {
        std::function<void()> call;
        {
            std::unique_lock lock(g_mutex);
            g_posted.wait(lock, [] { return !g_queue.empty(); });
            call = std::move(g_queue.front());
            g_queue.pop_front();
        }
        call();
    }
}

}  // namespace web_ui
