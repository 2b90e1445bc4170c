// CUpdateRun: one firmware update on its worker thread: identity handshake, model check, Begin
// Update, the flash plan, End Update. Every wait accepts only the reply kinds that can answer
// its message, and End Update goes out only once every block is proved.
#pragma once

#include <span>

#include "engine/engine_timings.h"
#include "engine/flash_plan.h"
#include "engine/reply_book.h"
#include "engine/run_surface.h"
#include "engine/sysex_sender.h"

class CUpdateRun {
  public:
    CUpdateRun(CRunSurface& surface, CSysExSender& sender, CReplyBook& book,
               const EngineTimings& timings, std::span<const rx::PlanRow> plan)
        : m_surface(surface), m_sender(sender), m_book(book), m_timings(timings), m_plan(plan) {}

    // The thread procedure; the outcome shows in the window and in the surface's outcome.
    unsigned UpdateRun();

  private:
    CRunSurface& m_surface;
    CSysExSender& m_sender;
    CReplyBook& m_book;
    const EngineTimings& m_timings;
    std::span<const rx::PlanRow> m_plan;
};
