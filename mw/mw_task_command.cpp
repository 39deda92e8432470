// Shell commands bound to a task: the shell calls the task's OnCommand.
#include "mw_shell.h"
#include "mw_task.h"

// Layers do not learn of a refusal (the shell prints it): -1 whatever happens.
int MwTask::RegisterCommand(int commandId, const char* command, const char* comment) {
    MwShell* shell = MwShell::Instance();
    if (shell)
        shell->RegisterCommand(this, commandId, command, comment);
    return -1;
}
