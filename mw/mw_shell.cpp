// The console shell.
#include "mw_shell.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <atomic>
#include <new>

#include "mw_alloc.h"
#include "mw_print.h"

namespace {
std::atomic<MwShell*> g_shell{nullptr};

// A function-local static is built on first use, so the lock is ready even when Instance is called
// while other static objects are being constructed.
MwMutex& instance_mutex() {
    static MwMutex m;
    return m;
}

// Copies at most keep characters, cut again to what dst holds, and always terminates. src need not
// be terminated within keep, since strnlen stops there; dst_size must be at least 1, or the
// subtraction wraps.
void copy_cut(char* dst, size_t dst_size, const char* src, size_t keep) {
    size_t n = strnlen(src, keep);
    if (n > dst_size - 1)
        n = dst_size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where the line being run comes from; under the command-line mutex.
char g_line_source[192];
}  // namespace

MwMutex& mw_cmd_line_mutex() {
    static MwMutex m;  // g_cmd_line_mutex
    return m;
}

MwShell::MwShell() : MwTask(0), _commandCount(0) {
    memset(_commandText, 0, sizeof(_commandText));
    memset(_line, 0, sizeof(_line));
    memset(_word, 0, sizeof(_word));
    memset(_args, 0, sizeof(_args));
    for (int i = 0; i < MW_CMD_MAX_ARGS; i++)
        _argv[i] = _args[i];
    // This entry has no function because RunLine answers "help" itself before it searches the
    // table. It is here so that the name is listed and cannot be registered again.
    SetCommand(nullptr, nullptr, 0, "help", "Show Command Help");
#if MW_IS_APP
    SetCommand(this, HistoryCmd, 0, "history", "Show Command Help");
#endif
    SetCommandStr("cmd> ");
}

#if MW_IS_APP
void MwShell::HistoryCmd(void* object, int, char**) {
    static_cast<MwShell*>(object)->_history.Show();
}
#endif

MwShell::~MwShell() {}

MwShell* MwShell::Instance() {
    MwShell* p = g_shell.load(std::memory_order_acquire);
    if (p)
        return p;
    MwLockGuard lock(instance_mutex());
    // A second look under the lock: another thread may have created the shell between the first
    // load and this point. The release store below pairs with the acquire loads, so a thread that
    // sees the pointer also sees the constructed object.
    p = g_shell.load(std::memory_order_acquire);
    if (!p) {
        p = new (std::nothrow) MwShell();
        if (!p)
            return nullptr;
        i_new(p, sizeof(*p), __FILE__, __func__, __LINE__);
        g_shell.store(p, std::memory_order_release);
    }
    return p;
}

int MwShell::SetCommand(void* ptr, ShellCallBack func, uint32_t commandID, const char* command,
                        const char* comment) {
    if (!command || strlen(command) > MW_COMMAND_NAME_MAX) {
        mw_printf("SetCommand Error 0!\n");
        return -1;
    }
    if (_commandCount >= MW_MAX_COMMANDS) {
        mw_printf("SetCommand Error 1!\n");
        return -1;
    }
    if (Find(command)) {
#if MW_IS_APP
        mw_printf("SetCommand Error 2!\n");
#else
        mw_printf("SetCommand Error 2![%s]\n", command);
#endif
        return -1;
    }
    // Entries are only appended to a fixed array, so a pointer from Find or GetCommand stays valid
    // as long as the shell does.
    MwCommand& c = _commandPool[_commandCount];
    c._task = ptr;
    c._func = func;
    c._commandID = commandID;
    copy_cut(c._commandString, sizeof(c._commandString), command, MW_COMMAND_NAME_MAX);
    copy_cut(c._commentString, sizeof(c._commentString), comment ? comment : "", MW_COMMENT_MAX);
    _commandCount++;
    return 0;
}

int MwShell::RegisterCommand(void* ptr, ShellCallBack func, const char* command,
                             const char* comment) {
    return SetCommand(ptr, func, 0, command, comment);
}

int MwShell::RegisterCommand(MwTask* task, int commandID, const char* command,
                             const char* comment) {
    return SetCommand(task, nullptr, static_cast<uint32_t>(commandID), command, comment);
}

const MwCommand* MwShell::Find(const char* word) const {
    for (int i = 0; i < _commandCount; i++) {
        if (strcmp(_commandPool[i]._commandString, word) == 0)
            return &_commandPool[i];
    }
    return nullptr;
}

const MwCommand* MwShell::GetCommand(int i) const {
    return (i >= 0 && i < _commandCount) ? &_commandPool[i] : nullptr;
}

void MwShell::SetCommandStr(const char* str) {
    copy_cut(_commandText, sizeof(_commandText), str ? str : "", MW_PROMPT_SIZE - 1);
}

void MwShell::InputCommandProc(const char* str) {
    MwLockGuard lock(mw_cmd_line_mutex());
    _InputCommandProc_nolock(str);
}

void MwShell::InputCommandProc(const char* str, const char* source) {
    MwLockGuard lock(mw_cmd_line_mutex());
    snprintf(g_line_source, sizeof(g_line_source), "%s: ", source != nullptr ? source : "");
    _InputCommandProc_nolock(str);
    // Emptied while the mutex is still held, so that the next line, which may come from the
    // console, does not inherit this source.
    g_line_source[0] = '\0';
}

const char* MwShell::LineSource() {
    return g_line_source;
}

void MwShell::_InputCommandProc_nolock(const char* str) {
    MwShell* shell = Instance();
    if (shell && str)
        shell->RunLine(str);
}

void MwShell::ShowHelp() {
    mw_printf("============ Show Command [%02d] ============\n", _commandCount);
    for (int i = 0; i < _commandCount; i++) {
        mw_printf("%02d]", i);
        mw_printf("%12s    %s \n", _commandPool[i]._commandString, _commandPool[i]._commentString);
    }
    mw_printf("============================================\n\n");
}

// The line, word and argument buffers are members that each run overwrites. A command that runs
// another line through the _nolock form must therefore have finished with its own argv first.
void MwShell::RunLine(const char* str) {
    copy_cut(_line, sizeof(_line), str, MW_CMD_LINE_KEEP);

    const char* p = _line;
    while (*p && is_blank(*p))
        p++;
    size_t n = 0;
    while (p[n] && !is_blank(p[n]))
        n++;
    // _line holds at most 62 characters, so the word and its NUL fit the 64 bytes of _word.
    memcpy(_word, p, n);
    _word[n] = '\0';

#if MW_IS_APP
    if (_word[0] == '!') {
        // The most recently saved line runs again (and is saved again). A saved line never
        // begins with '!', so this goes one level deep at most.
        const char* last = _history.Last();
        if (!last)
            return;
        char again[MW_SHELL_HISTORY_LINE];
        copy_cut(again, sizeof(again), last, sizeof(again) - 1);
        RunLine(again);
        return;
    }
    // A registered command named "quit" takes precedence over this built-in one.
    if (strcmp(_word, "quit") == 0 && !Find("quit")) {
        mw_printf("\n Bye Bye~!!\n\n");
        // Other threads still run and this one holds the command-line mutex: leave without
        // static destructors; stdout and stderr are all that is flushed.
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }
#endif
    if (strcmp(_word, "help") == 0) {
#if MW_IS_APP
        _history.Save(_line);
#endif
        ShowHelp();
        return;
    }
    // An empty word is not looked up; an empty line then ends below without a message.
    const MwCommand* cmd = n ? Find(_word) : nullptr;
    if (!cmd) {
        if (_line[0] == '\0' || strcmp(_line, "\n") == 0)
            return;
        mw_printf(" %s : Not defined command\n", _word);
        return;
    }
#if MW_IS_APP
    // Saved before the command runs, so "history" shows itself as the last entry. Lines with an
    // unknown command never get here and are not saved.
    _history.Save(_line);
#endif

    // Tokens are separated by spaces only; the first is the command itself.
    int argc = 0;
    int token = 0;
    const char* q = _line;
    while (*q) {
        while (*q == ' ')
            q++;
        if (!*q)
            break;
        const char* start = q;
        while (*q && *q != ' ')
            q++;
        // Token 0 is the command and is skipped: "set 1 2" gives argc 2 with "1" and "2".
        // Arguments past the sixth are ignored without a message.
        if (token > 0 && argc < MW_CMD_MAX_ARGS) {
            size_t len = static_cast<size_t>(q - start);
            if (len > MW_CMD_ARG_SIZE - 1)
                len = MW_CMD_ARG_SIZE - 1;
            memcpy(_args[argc], start, len);
            _args[argc][len] = '\0';
            argc++;
        }
        token++;
    }
    // The command receives this array itself and may move its pointers, so they are set again for
    // each line. Slots from argc on can still hold text of earlier lines; only the first argc
    // count.
    for (int i = 0; i < MW_CMD_MAX_ARGS; i++)
        _argv[i] = _args[i];
    const_cast<MwCommand*>(cmd)->CommandProc(argc, _argv);
}

void MwShell::ConsoleLoop(FILE* in) {
    char buf[MW_CONSOLE_LINE_MAX + 1];
    // Clears an earlier Exit so that the loop can be run again; an Exit made before this point is
    // forgotten.
    _consoleStop = false;
    // The thread's stop state counts only when Service started the loop. Both conditions are
    // looked at between lines, so a read that is waiting for input has to return first.
    while (!_consoleStop && (!_inThread || IsThreadRun())) {
        mw_printf("%s", _commandText);
        if (!in)
            break;
        // The line is judged by the bytes read: one longer than the limit, or one holding a
        // NUL (which would hide what follows it from a length count), is dropped whole, so no
        // part of it ever runs as a command of its own.
        size_t len = 0;
        bool dropped = false;
        int c;
        while ((c = fgetc(in)) != EOF && c != '\n') {
            // After 63 characters are stored the next one marks the line dropped, and reading goes
            // on to the line feed so that the following line starts clean. A carriage return
            // counts towards the 63.
            if (c == '\0' || len == MW_CONSOLE_LINE_MAX)
                dropped = true;
            else if (!dropped)
                buf[len++] = static_cast<char>(c);
        }
        if (dropped) {
            mw_printf(" console line longer than %d characters dropped\n", MW_CONSOLE_LINE_MAX);
            if (c == EOF)
                break;
            continue;
        }
        // A last line without a line feed still runs: "help" followed by the end of input has len
        // 4, and the next pass ends here with len 0.
        if (c == EOF && len == 0)
            break;
        buf[len] = '\0';
        if (len > 0 && buf[len - 1] == '\r')
            buf[--len] = '\0';
        InputCommandProc(buf);
    }
}

int MwShell::Service() {
    _inThread = true;
    ConsoleLoop(stdin);
    // The loop also returns when it was asked to stop; the end handler is only for input that ran
    // out by itself.
    if (_consoleStop || !IsThreadRun())
        return 0;
    if (_consoleEnd != nullptr)
        _consoleEnd();
    else
        mw_printf("\nconsole input ended: no more console lines are read\n");
    return 0;
}
