// Routing of the expiries of the RNTI contexts' own timers (re-establishment notification,
// buffer-status reports, SPS results) to their context.
#pragma once

class Rlc;
class MwTimerData;

// Finds the context named by the timer's parameters (rnti, link) and hands it the expiry; a
// timer of a context that no longer exists is traced and ignored.
void rlc_route_context_timer(Rlc* rlc, MwTimerData* timer);
