// The copies of this program that --all starts, one per unit (--events --instance N --in NAME
// --out NAME): started one after the other, read side by side, stopped together by closing
// their stdin, which their parent's death closes too.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "cli/unit_account.h"
#include "platform/child_process.h"

namespace cli {

class UnitCopies {
  public:
    // `extraArgs` go to every copy after its own (a test's --simulate).
    UnitCopies(std::vector<std::unique_ptr<UnitAccount>> units, std::vector<std::string> extraArgs);

    // Until every copy has ended; `stop` asks them all to stop. `redraw` after each look.
    void Run(const std::atomic<bool>& stop, const std::function<void(bool now)>& redraw);

    std::vector<const UnitAccount*> Units() const;
    // What the copies said on stderr beside their events' "Error: " lines, a line each, with
    // the unit's number.
    std::vector<std::string> OtherSaid() const;
    bool StopSent() const { return m_stopSent; }

  private:
    void StartNext(bool stopping);
    void StopAll();
    void TakeOutput();
    void Reap();

    std::vector<std::unique_ptr<UnitAccount>> m_units;
    const std::vector<std::string> m_extraArgs;
    const std::string m_self;
    platform::ChildOutputSignal m_signal;
    std::vector<std::unique_ptr<platform::ChildProcess>> m_copies;
    std::vector<std::string> m_stderr;
    std::vector<bool> m_running;
    std::size_t m_started = 0;
    bool m_stopSent = false;
};

}  // namespace cli
