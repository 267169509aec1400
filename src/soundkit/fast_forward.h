// --start=ORDER (or --seek=TICK): until the music reaches ORDER (the clock
// reaches TICK) the machine runs as on the
// virtual clock, as fast as it can, with nothing shown or heard; from then
// on the clock and the audio output chosen at start-up take over, the clock
// going on from the tick reached and the output from the sample reached.
//
// The gate is armed by the choosers (host.cpp) and opened by the sound kit,
// which tells it where the music stands after each play-status read; the
// clock and output wrappers (host.h) and the monitor look at it.
#pragma once

#include <cstdint>

namespace platform {

// Arms the gate for ORDER.
void ArmFastForward(uint32_t order);

// Arms the gate for TICK: it opens at the play-status read after the one
// that brought the clock to TICK, so the frame composed at TICK is the one
// on the screen when the chosen clock takes over.
void ArmFastForwardToTick(uint32_t tick);

// True from ArmFastForward until the music has reached the order.
bool FastForwarding();

// The music's order now; opens the gate once it is at or past the armed one.
void NoteMusicOrder(uint32_t order);

// The clock's tick count before a read moves it; opens a tick gate once it
// is at or past the armed tick.
void NoteClockTick(uint32_t ticks);

// Disarmed (for tests).
void ResetFastForward();

}  // namespace platform
