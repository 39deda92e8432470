// Ends the process from any thread: flushes every output stream, then leaves at once so
// that no static object is torn down under a running task thread.
#pragma once

[[noreturn]] void gw_exit(int code);
