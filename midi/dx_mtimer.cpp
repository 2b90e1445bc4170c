/*
 * Wraps a periodic multimedia timer event together with its minimum timer period. Start and Stop
 * pair timeBeginPeriod with timeEndPeriod, and Nudge and Doze act only while an event exists.
 */
#include "midi/dx_mtimer.h"

CDxMTimer::CDxMTimer() {
    // Without capabilities the finest period we can rely on is the 1 ms the updater ticks at.
    if (timeGetDevCaps(&m_caps, sizeof(m_caps)) != TIMERR_NOERROR || m_caps.wPeriodMin == 0) {
        m_caps = TIMECAPS{1, 1000000};
    }
}

CDxMTimer::~CDxMTimer() {
    Stop();
}

UINT CDxMTimer::Start(UINT period, LPTIMECALLBACK callback, DWORD_PTR context) {
    // Stopping first means a second Start leaks neither an event nor a begun period.
    Stop();
    const bool periodGranted = timeBeginPeriod(m_caps.wPeriodMin) == TIMERR_NOERROR;
    if (callback == nullptr) {
        // Without a callback, each tick calls OnTick on this timer.
        callback = &CDxMTimer::DefaultTimerProc;
        context = reinterpret_cast<DWORD_PTR>(this);
    }
    const UINT id = timeSetEvent(period, m_caps.wPeriodMin, callback, context, TIME_PERIODIC);
    m_eventId.store(id);
    m_eventPeriod = periodGranted && id != 0;
    // If the period was granted but the event failed, the period is still recorded, so Stop can
    // end it.
    m_orphanPeriod = periodGranted && id == 0;
    return id;
}

int CDxMTimer::Stop() {
    // The id is swapped to zero before the kill, so a Nudge or Doze from another thread then does
    // nothing.
    const UINT id = m_eventId.exchange(0);
    if (id != 0) {
        timeKillEvent(id);
    }
    if (m_eventPeriod || m_orphanPeriod) {
        timeEndPeriod(m_caps.wPeriodMin);
    }
    m_eventPeriod = false;
    m_orphanPeriod = false;
    return 1;
}

void CDxMTimer::Nudge() {
    const UINT id = m_eventId.load();
    if (id != 0) {
        timeNudgeEvent(id);
    }
}

void CDxMTimer::Doze(bool dozing, UINT idleMs) {
    const UINT id = m_eventId.load();
    if (id != 0) {
        // Not dozing passes 0 in place of `idleMs`.
        timeDozeEvent(id, dozing ? idleMs : 0);
    }
}

void CALLBACK CDxMTimer::DefaultTimerProc(UINT, UINT, DWORD_PTR context, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<CDxMTimer*>(context)->OnTick();
}
