// CUpdaterEngine: one firmware update at a time, without any GUI. It owns the MIDI ports, the
// 1 ms timer that runs the reply dispatcher, the reply book and the run's surface; a front end
// observes the run's events (a window through CRunWindow) and calls Execute and Shutdown.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_timings.h"
#include "engine/flash_plan.h"
#include "engine/reply_book.h"
#include "engine/run_events.h"
#include "engine/run_outcome.h"
#include "engine/run_surface.h"
#include "engine/sysex_sender.h"
#include "midi/dx_mtimer.h"
#include "midi/midi_in_port.h"
#include "midi/midi_out_port.h"

class CUpdaterEngine {
  public:
    static constexpr std::int32_t kResultClosing = CReplyBook::kResultClosing;

    explicit CUpdaterEngine(rx::IRunObserver& observer, EngineTimings timings = {});
    ~CUpdaterEngine();
    CUpdaterEngine(const CUpdaterEngine&) = delete;
    CUpdaterEngine& operator=(const CUpdaterEngine&) = delete;

    // Starts the 1 ms timer that drives the dispatcher; the window's initialisation.
    void Initialise();

    // The Execute handler: opens the ports on the chosen devices (-1: none chosen) and starts
    // a run on a worker thread. A refusal is told as kRefused and returned.
    rx::RunOutcome Execute(int inDevice, int outDevice);

    // The window is going away: nothing more is sent, any run stops quietly, the ports close,
    // the timer stops and the worker is joined. Nothing of the engine is touched by another
    // thread afterwards.
    void Shutdown();

    bool IsBusy() const { return m_surface.IsBusy(); }
    // Waits until the current run, if any, has ended; false when `timeoutMs` passed first.
    bool WaitForRunEnd(DWORD timeoutMs = INFINITE);
    rx::RunOutcome LastOutcome() const { return m_surface.Outcome(); }

    // The MIDI IN (`inputs`) or MIDI OUT device names, in device-number order.
    std::vector<std::string> DeviceNames(bool inputs);
    // The number of the device called exactly `name`, -1 when there is none.
    int FindDevice(bool inputs, const std::string& name);

    MidiInPort& InPort() { return m_in; }
    MidiOutPort& OutPort() { return m_out; }
    CSysExSender& Sender() { return m_sender; }
    const CReplyBook& Book() const { return m_book; }

    // The dispatcher, run by every timer tick.
    void PollReplies();
    static void CALLBACK TickProc(UINT id, UINT message, DWORD_PTR context, DWORD_PTR, DWORD_PTR);

    // Replaces the constant flash plan. Tests only.
    void SetFlashPlanForTesting(std::span<const rx::PlanRow> plan) { m_plan = plan; }

  private:
    bool Closing() const { return m_surface.Closing(); }
    // An Execute that starts no run: its log line and error box, as the outcome table says.
    rx::RunOutcome Refuse(rx::RunOutcome outcome);
    void ReapWorker();

    EngineTimings m_timings;
    std::span<const rx::PlanRow> m_plan;
    CRunSurface m_surface;

    MidiInPort m_in;
    MidiOutPort m_out;
    CSysExSender m_sender{m_out};
    CReplyBook m_book;
    CDxMTimer m_timer;

    // Opening and closing the ports: Execute and Shutdown. They stay open between runs, so
    // that the dispatcher answers the unit then too. Never held together with m_runMutex.
    std::mutex m_portMutex;

    std::mutex m_runMutex;  // the workers, their count and the shut-down flag
    std::condition_variable m_runCv;
    int m_runsActive = 0;
    std::thread m_worker;
    std::vector<std::thread> m_retired;
    bool m_shutDown = false;
};
