// A window for engine tests: records every operation in order and answers error boxes, at once
// or when the test says so. The engine reaches it as the dialog's does, through CRunWindow; the
// run's events are kept too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/run_window.h"
#include "engine/window_ops.h"

// Stands in for the engine's window: each IWindowOps call except the progress position is appended
// to one ordered list as a prefixed string ("status:", "step:", "error:", ...) under a single
// mutex, and every append wakes one shared condition variable. The engine is given Observer(), a
// Recorder that keeps each run event and then forwards it to a CRunWindow built over this object,
// so window calls that adapter makes land in the same list. ShowErrorBox can block its caller
// until Closing() once HoldErrorBoxes has been called. Accessors return copies taken under the
// lock, so a test can read them while engine threads keep writing.
class FakeWindow : public IWindowOps {
  public:
    // What the engine is given.
    rx::IRunObserver& Observer() { return m_observer; }
    std::vector<rx::RunEvent> RunEvents() const {
        std::lock_guard lock(m_mutex);
        return m_runEvents;
    }

    void RestoreControls() override { Record("restore"); }
    void DisableControls() override { Record("disable"); }
    void EnableExecute(bool enable) override { Record(enable ? "execute:on" : "execute:off"); }
    void SetStatusText(const std::string& text) override { Record("status:" + text); }
    void SetStepText(const std::string& text) override { Record("step:" + text); }
    void SetProgressRange(std::int32_t lower, std::int32_t upper) override {
        Record("range:" + std::to_string(lower) + ".." + std::to_string(upper));
    }
    // Only the latest position is kept, so Position() reports the last value set and the event
    // list gets no entry per block.
    void SetProgressPos(std::int32_t position) override {
        std::lock_guard lock(m_mutex);
        m_position = position;  // too many to record one by one
    }
    // The box is recorded and waiters woken before any hold, so WaitFor("error:...") returns while
    // the box is still up; the wait releases the mutex, which lets other threads keep recording
    // and call Closing().
    void ShowErrorBox(const std::string& text) override {
        std::unique_lock lock(m_mutex);
        m_events.push_back("error:" + text);
        m_cv.notify_all();
        if (m_holdErrorBoxes) {
            m_cv.wait(lock, [this] { return m_released; });
        }
    }
    // m_released is never cleared, so this ends every held box and makes any later ShowErrorBox
    // return at once even when holding is on.
    void Closing() override {
        std::lock_guard lock(m_mutex);
        m_closingCalled = true;
        m_released = true;
        m_cv.notify_all();
    }

    // Error boxes stay up until Closing(): a user who does not answer.
    void HoldErrorBoxes() {
        std::lock_guard lock(m_mutex);
        m_holdErrorBoxes = true;
    }

    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // rfind(prefix, 0) == 0 is a starts-with test; substr(6) drops the six characters of "error:".
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& e : Events()) {
            if (e.rfind("error:", 0) == 0) {
                errors.push_back(e.substr(6));
            }
        }
        return errors;
    }
    std::string LastStatus() const { return LastWith("status:"); }
    std::string LastStep() const { return LastWith("step:"); }
    std::int32_t Position() const {
        std::lock_guard lock(m_mutex);
        return m_position;
    }
    bool ClosingCalled() const {
        std::lock_guard lock(m_mutex);
        return m_closingCalled;
    }

    // Waits until an event equal to `event` has been recorded; false after `timeout`.
    bool WaitFor(const std::string& event,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        // The predicate rescans the whole list on each wake-up and needs an exact match; an event
        // recorded before the call also counts. Returns false when the timeout passes with no
        // match.
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const auto& e : m_events) {
                if (e == event) {
                    return true;
                }
            }
            return false;
        });
    }

  private:
    class Recorder : public rx::IRunObserver {
      public:
        explicit Recorder(FakeWindow& window) : m_window(window), m_adapter(window) {}
        // The event is stored under the lock and forwarded after it is released, because any
        // window call the adapter makes goes through Record, which locks m_mutex again, and
        // std::mutex is not recursive.
        void OnRunEvent(const rx::RunEvent& event) override {
            {
                std::lock_guard lock(m_window.m_mutex);
                m_window.m_runEvents.push_back(event);
            }
            m_adapter.OnRunEvent(event);
        }
        void Closing() override { m_adapter.Closing(); }

      private:
        FakeWindow& m_window;
        CRunWindow m_adapter;
    };

    void Record(std::string event) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
        m_cv.notify_all();
    }
    // Scans from the newest event backwards and returns the text after the prefix; with no match
    // it returns an empty string, which is the same result as a recorded "status:" with empty
    // text.
    std::string LastWith(const std::string& prefix) const {
        auto events = Events();
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->rfind(prefix, 0) == 0) {
                return it->substr(prefix.size());
            }
        }
        return {};
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_events;
    std::int32_t m_position = 0;
    bool m_holdErrorBoxes = false;
    bool m_released = false;
    bool m_closingCalled = false;
    std::vector<rx::RunEvent> m_runEvents;
    // Declared last, so it is constructed after the mutex and the vectors that its OnRunEvent
    // reaches through the reference to *this.
    Recorder m_observer{*this};
};
