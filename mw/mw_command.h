// MwCommand: one entry of the console shell's command table.
#pragma once

#include <stdint.h>

#include "mw_build.h"

class MwTask;

typedef void (*ShellCallBack)(void* object, int argc, char** argv);

#define MW_COMMAND_STR_SIZE 20
#define MW_COMMAND_NAME_MAX 18
#if MW_IS_APP
#define MW_COMMENT_STR_SIZE 80
#define MW_COMMENT_MAX 78
#else
#define MW_COMMENT_STR_SIZE 20
#define MW_COMMENT_MAX 18
#endif

class MwCommand {
public:
    MwCommand();
    // Runs the command: _func(_task, argc, argv) when a function is bound, else the owning task's
    // OnCommand(_commandID, argc, argv).
    void CommandProc(int argc, char** argv);

    void* _task;
    ShellCallBack _func;
    uint32_t _commandID;
    char _commandString[MW_COMMAND_STR_SIZE];
    char _commentString[MW_COMMENT_STR_SIZE];
};
