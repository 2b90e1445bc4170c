// The window a campaign run shows itself through: it keeps the last status text and every error
// box's text, and answers each error box at once.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/window_ops.h"

namespace campaign {

class CCampaignWindow : public IWindowOps {
  public:
    void RestoreControls() override {}
    void DisableControls() override {}
    void EnableExecute(bool) override {}
    void SetStatusText(const std::string& text) override {
        std::lock_guard held(m_lock);
        m_status = text;
    }
    void SetStepText(const std::string&) override {}
    void SetProgressRange(std::int32_t, std::int32_t) override {}
    void SetProgressPos(std::int32_t) override {}
    void ShowErrorBox(const std::string& text) override {
        std::lock_guard held(m_lock);
        m_errors.push_back(text);
    }

    std::string Status() const {
        std::lock_guard held(m_lock);
        return m_status;
    }
    std::vector<std::string> Errors() const {
        std::lock_guard held(m_lock);
        return m_errors;
    }

  private:
    mutable std::mutex m_lock;
    std::string m_status;
    std::vector<std::string> m_errors;
};

}  // namespace campaign
