// MwShell: the console shell. A table of up to 120 named commands and the runner of command
// lines, which come from the console thread, start-up, the configuration replay and the log link.
// Lines are run one at a time (the command-line mutex), each to completion in the calling thread.
#pragma once

#include <stdio.h>

#include <atomic>

#include "mw_build.h"
#include "mw_command.h"
#include "mw_mutex.h"
#include "mw_task.h"
#if MW_IS_APP
#include "mw_shell_history.h"
#endif

#define MW_MAX_COMMANDS 120
#define MW_CMD_LINE_SIZE 64
#define MW_CMD_LINE_KEEP 62
#define MW_CMD_MAX_ARGS 6
#define MW_CMD_ARG_SIZE 64
#define MW_PROMPT_SIZE 32
#define MW_CONSOLE_LINE_MAX 63

class MwShell : public MwTask {
public:
    static MwShell* Instance();

    // 0, or -1 after "SetCommand Error 0!\n" (name of 19 characters or more), "SetCommand Error
    // 1!\n" (table full) or "SetCommand Error 2![%s]\n" (name taken).
    int SetCommand(void* ptr, ShellCallBack func, uint32_t commandID, const char* command,
                   const char* comment);
    // A function handed ptr.
    int RegisterCommand(void* ptr, ShellCallBack func, const char* command, const char* comment);
    // A task whose OnCommand(commandID, ...) runs the command.
    int RegisterCommand(MwTask* task, int commandID, const char* command, const char* comment);

    // Runs one line under the command-line mutex; the _nolock form for a caller that holds it.
    static void InputCommandProc(const char* str);
    static void _InputCommandProc_nolock(const char* str);
    // The same for a line that comes from source (a file and the line's number, "path line N"),
    // which the commands' refusals then name.
    static void InputCommandProc(const char* str, const char* source);
    // Where the line being run comes from, "path line N: ", or "" (the console, start-up, the log
    // link): for the commands of that line, in the thread that runs it.
    static const char* LineSource();

    // The prompt, cut to 31 characters.
    void SetCommandStr(const char* str);
    const char* GetCommandStr() const { return _commandText; }

    // The console loop: prompt, read one line, run it; ends at end of input or a read error. A
    // line longer than 63 characters is dropped whole with a message.
    void ConsoleLoop(FILE* in);
    int Service() override;
    // What the console thread does when its input ends (end of file or a read error) while
    // nothing asked it to stop: null, the default, says only that no more lines are read.
    void SetConsoleEnd(void (*fn)()) { _consoleEnd = fn; }
    // Ends the console loop after the line it is reading.
    void Exit() { _consoleStop = true; }

    int GetCommandCount() const { return _commandCount; }
    const MwCommand* GetCommand(int i) const;

    ~MwShell() override;

private:
    MwShell();
    void RunLine(const char* str);
    void ShowHelp();
    const MwCommand* Find(const char* word) const;

    MwCommand _commandPool[MW_MAX_COMMANDS];
    int _commandCount;
    char _commandText[MW_PROMPT_SIZE];
    std::atomic<bool> _consoleStop{false};
    bool _inThread = false;  // run by the console thread: it also stops with the thread
    void (*_consoleEnd)() = nullptr;

    // Line buffers; used only under the command-line mutex.
    char _line[MW_CMD_LINE_SIZE];
    char _word[MW_CMD_LINE_SIZE];
    char _args[MW_CMD_MAX_ARGS][MW_CMD_ARG_SIZE];
    char* _argv[MW_CMD_MAX_ARGS];

#if MW_IS_APP
    // app's shell keeps the last lines it ran, for "history" and "!".
    static void HistoryCmd(void* object, int argc, char** argv);
    MwShellHistory _history;
#endif
};

// The command-line mutex.
MwMutex& mw_cmd_line_mutex();
