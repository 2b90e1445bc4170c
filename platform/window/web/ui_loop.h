// The UI thread's loop in a web page. The page's main thread belongs to the browser, so the
// program's main thread, a pthread, is the UI thread: it runs the calls that other threads and
// the page's events post, and waits in between. Modal dialogs and message boxes run it nested,
// as a toolkit runs its message loop.
#pragma once

#include <functional>

namespace web_ui {

// Makes the calling thread the UI thread; AfxWinMain, before anything is shown.
void BecomeUiThread();
bool OnUiThread();

// Any thread: queues `call` for the UI thread. False before there is a UI thread.
bool Post(std::function<void()> call);

// UI thread: runs queued calls until `done` is true, checking it after each.
void RunUntil(const std::function<bool()>& done);

}  // namespace web_ui
