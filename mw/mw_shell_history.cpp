// MwShellHistory: a ring of the last command lines.
#include "mw_shell_history.h"

#include <string.h>

#include "mw_print.h"

MwShellHistory::MwShellHistory() : _next(0), _count(0) {
    memset(_lines, 0, sizeof(_lines));
}

void MwShellHistory::Save(const char* line) {
    if (line == nullptr)
        return;
    const size_t n = strnlen(line, MW_SHELL_HISTORY_LINE - 1);
    memcpy(_lines[_next], line, n);
    _lines[_next][n] = '\0';
    _next = (_next + 1) % MW_SHELL_HISTORY_NUM;
    if (_count < MW_SHELL_HISTORY_NUM)
        _count++;
}

const char* MwShellHistory::Get(int i) const {
    if (i < 0 || i >= _count)
        return nullptr;
    const int oldest = (_next - _count + MW_SHELL_HISTORY_NUM) % MW_SHELL_HISTORY_NUM;
    return _lines[(oldest + i) % MW_SHELL_HISTORY_NUM];
}

const char* MwShellHistory::Last() const {
    return _count > 0 ? Get(_count - 1) : nullptr;
}

void MwShellHistory::Show() const {
    mw_printf("======= Show History [%02d] ======\n", _count);
    for (int i = 0; i < _count; i++) {
        const char* line = Get(i);
        const size_t len = strlen(line);
        // Console lines are kept without their line feed; each entry still gets a line of its own.
        mw_printf("%02d] %s%s", i, line, len > 0 && line[len - 1] == '\n' ? "" : "\n");
    }
    mw_printf("================================\n\n");
}
