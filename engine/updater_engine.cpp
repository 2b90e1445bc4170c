#include "engine/updater_engine.h"

#include <chrono>

#include "engine/image_guard.h"
#include "engine/reply_dispatcher.h"
#include "engine/update_run.h"
#include "resources/embedded_resources.h"

using rx::RunOutcome;

CUpdaterEngine::CUpdaterEngine(rx::IRunObserver& observer, EngineTimings timings)
    : m_timings(timings), m_plan(rx::kFlashPlan), m_surface(observer) {
    rx::RegisterEmbeddedResources();
}

CUpdaterEngine::~CUpdaterEngine() {
    Shutdown();
}

void CUpdaterEngine::Initialise() {
    // A reply is dispatched as it lands, on the timer thread, instead of on the next tick.
    m_in.SetArrivalHook([](void* timer) { static_cast<CDxMTimer*>(timer)->Nudge(); }, &m_timer);
    m_timer.Start(1, &CUpdaterEngine::TickProc, DWORD_PTR(this));
    // Every reply nudges the timer, so between runs a tick that no reply preceded finds the
    // queue empty: the timer may skip those, and an idle window does not wake every ms.
    m_timer.Doze(true);
}

void CALLBACK CUpdaterEngine::TickProc(UINT, UINT, DWORD_PTR context, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CUpdaterEngine*>(context)->PollReplies();
}

void CUpdaterEngine::PollReplies() {
    rx::PollReplies(m_in, m_sender, m_book);
}

RunOutcome CUpdaterEngine::Refuse(RunOutcome outcome) {
    m_surface.Refuse(outcome);
    return outcome;
}

RunOutcome CUpdaterEngine::Execute(int inDevice, int outDevice) {
    if (Closing()) {
        return RunOutcome::kClosed;
    }
    if (IsBusy()) {
        return Refuse(RunOutcome::kInProgress);
    }
    // Before any port opens; no log line: nothing has reached a unit.
    if (!rx::MayUpdate(m_in, inDevice, m_out, outDevice)) {
        return Refuse(RunOutcome::kTestImagesRefused);
    }
    {
        std::lock_guard ports(m_portMutex);
        m_sender.ClosePort();
        if (!m_sender.OpenPort(outDevice)) {
            return Refuse(RunOutcome::kOutputOpenFailed);
        }
        m_in.Close();
        m_in.m_deviceIndex = inDevice;
        if (!m_in.Start()) {
            return Refuse(RunOutcome::kInputOpenFailed);
        }
    }

    m_surface.Tell({.kind = rx::RunEventKind::kStarting});
    m_surface.SetBusy(true);
    m_book.Reset();
    m_surface.SetOutcome(RunOutcome::kStarted);

    std::lock_guard lock(m_runMutex);
    ReapWorker();
    ++m_runsActive;
    m_timer.Doze(false);
    m_worker = std::thread([this] {
        CUpdateRun run(m_surface, m_sender, m_book, m_timings, m_plan);
        run.UpdateRun();
        std::lock_guard done(m_runMutex);
        if (--m_runsActive == 0) {
            m_timer.Doze(true);
        }
        m_runCv.notify_all();
    });
    return RunOutcome::kStarted;
}

// Called with m_runMutex held. Finished workers are joined at once; one that is still on its
// last window operation (a completed run disables Execute after it restored the controls) is
// joined at shut-down, so Execute never waits on the window.
void CUpdaterEngine::ReapWorker() {
    if (m_worker.joinable()) {
        m_retired.push_back(std::move(m_worker));
    }
    if (m_runsActive != 0) {
        return;
    }
    for (auto& worker : m_retired) {
        worker.join();
    }
    m_retired.clear();
}

std::vector<std::string> CUpdaterEngine::DeviceNames(bool inputs) {
    std::vector<std::string> names;
    const int count = inputs ? m_in.GetDeviceCount() : m_out.GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        char name[256] = {};
        if (inputs) {
            m_in.GetDeviceName(i, name);
        } else {
            m_out.GetDeviceName(i, name);
        }
        names.emplace_back(name);
    }
    return names;
}

int CUpdaterEngine::FindDevice(bool inputs, const std::string& name) {
    const std::vector<std::string> names = DeviceNames(inputs);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool CUpdaterEngine::WaitForRunEnd(DWORD timeoutMs) {
    std::unique_lock lock(m_runMutex);
    auto ended = [this] { return m_runsActive == 0; };
    if (timeoutMs == INFINITE) {
        m_runCv.wait(lock, ended);
        return true;
    }
    return m_runCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ended);
}

void CUpdaterEngine::Shutdown() {
    {
        std::lock_guard lock(m_runMutex);
        if (m_shutDown) {
            return;
        }
        m_shutDown = true;
    }
    m_surface.BeginClosing();
    // First, so that a worker acknowledged a moment ago sends nothing more to the unit.
    m_sender.Shut();
    {
        std::lock_guard ports(m_portMutex);
        m_sender.ClosePort();
        m_in.Close();
    }
    m_book.Close();
    m_timer.Stop();

    std::vector<std::thread> workers;
    {
        std::lock_guard lock(m_runMutex);
        if (m_worker.joinable()) {
            m_retired.push_back(std::move(m_worker));
        }
        workers.swap(m_retired);
    }
    for (auto& worker : workers) {
        worker.join();
    }
}
