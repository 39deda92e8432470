// SIGTERM, SIGINT and SIGHUP (a closed terminal or ssh session), taken by a thread of their own
// so that the program can stop as its console line "quit" does (a signal handler could run
// nothing of that). SIGPIPE is ignored: a closed output makes its writes fail, it ends nothing.
#pragma once

// Blocks the stop signals in the calling thread and ignores SIGPIPE; called first in main, before
// any thread is made, so that every thread inherits the mask and only the waiting thread receives
// them.
void mw_block_stop_signals();
// Starts the thread that waits for the first of them and then calls on_stop with its name
// ("SIGTERM", "SIGINT" or "SIGHUP") in that thread. -1 (with a line) when the thread cannot be
// made.
int mw_start_stop_signal_thread(void (*on_stop)(const char* name));
