// MwShellHistory: the last few command lines of app's console shell, oldest overwritten first.
// Used only under the shell's command-line mutex.
#pragma once

#define MW_SHELL_HISTORY_NUM 4
#define MW_SHELL_HISTORY_LINE 64

class MwShellHistory {
public:
    MwShellHistory();

    // Keeps line (cut to 63 characters) as the most recent entry.
    void Save(const char* line);
    // The most recently saved line, or null when none is kept.
    const char* Last() const;
    // Number of lines kept (0 to MW_SHELL_HISTORY_NUM).
    int Count() const { return _count; }
    // Line i counted from the oldest kept one, or null.
    const char* Get(int i) const;
    // Prints the kept lines, oldest first.
    void Show() const;

private:
    char _lines[MW_SHELL_HISTORY_NUM][MW_SHELL_HISTORY_LINE];
    int _next;   // entry the next line goes to
    int _count;  // lines kept
};
