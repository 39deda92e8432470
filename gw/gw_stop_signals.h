// SIGTERM and SIGINT stop kesagw as the console line "quit" does.
#pragma once

// Blocks both signals (first thing in main) and starts the thread that waits for them. A
// signal before the layer tasks exist ends the process with 1 and a line; once start-up calls
// gw_stop_signals_started() (when the console could run "quit") it runs "quit".
void gw_start_stop_signals();
void gw_stop_signals_started();
