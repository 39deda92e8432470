// The handles of the RRC's one-shot timers as their owners keep them: a stop that never touches
// a timer whose expiry is already queued, and the timer record an expiry block carries.
#pragma once

#include <stdint.h>

class MwMsgBlock;
class MwTimerData;

// A handle as the log lines show it.
unsigned rrc_handle_of(const MwTimerData* t);
// Clears a timer's handle, stopping the timer unless it has already expired (its expiry is
// queued or handled). Returns -1 without a handle, 1 for an expired timer, else 0.
int rrc_release_timer(MwTimerData*& handle);
// The timer record an expiry block carries: the whole block is the record, or it is none (null).
const MwTimerData* rrc_timer_record(MwMsgBlock* mblk);
// As rrc_timer_record, for a timer that carries at least one parameter word.
const MwTimerData* rrc_timer_of(MwMsgBlock* mblk);
