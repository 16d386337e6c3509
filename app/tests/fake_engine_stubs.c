/* Every entry point of the engine as a stub answering 0; the behaviours a
 * start-up test needs are defined strongly in fake_engine.c. Built with
 * FAKE_MISSING, the last entry point is left out. */
#include "bass_entry_points.h"

#ifdef FAKE_MISSING
#define BASS_FXGetParameters BASS_FXGetParameters_left_out
#endif

#define FAKE_STUB(name) __attribute__((weak, visibility("default"))) long name(void) { return 0; }
TONEWELL_BASS_ENTRY_POINTS(FAKE_STUB)
