// SIGTERM and SIGINT, taken by a thread of their own so that the program can stop as its
// console line "quit" does (a signal handler could run nothing of that).
#pragma once

// Blocks both signals in the calling thread; called first in main, before any thread is made,
// so that every thread inherits the mask and only the waiting thread receives them.
void mw_block_stop_signals();
// Starts the thread that waits for the first of them and then calls on_stop with its name
// ("SIGTERM" or "SIGINT") in that thread. -1 (with a line) when the thread cannot be made.
int mw_start_stop_signal_thread(void (*on_stop)(const char* name));
