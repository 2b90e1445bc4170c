// What a campaign run told of itself: the texts it ended or was refused with, and whether it said
// the update completed. Kept from the run's events, which may come from two threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/run_events.h"

namespace campaign {

class CRunRecord : public rx::IRunObserver {
  public:
    void OnRunEvent(const rx::RunEvent& event) override {
        if (event.kind != rx::RunEventKind::kEnded && event.kind != rx::RunEventKind::kRefused) {
            return;
        }
        std::lock_guard held(m_lock);
        if (event.outcome == rx::RunOutcome::kCompleted) {
            m_saidCompleted = true;
        } else if (*event.text != '\0') {
            m_errors.push_back(event.text);
        }
    }

    bool SaidCompleted() const {
        std::lock_guard held(m_lock);
        return m_saidCompleted;
    }
    // The failure texts, in the order they were told.
    std::vector<std::string> Errors() const {
        std::lock_guard held(m_lock);
        return m_errors;
    }

  private:
    mutable std::mutex m_lock;
    bool m_saidCompleted = false;
    std::vector<std::string> m_errors;
};

}  // namespace campaign
