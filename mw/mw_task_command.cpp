// Shell commands bound to a task: the shell calls the task's OnCommand.
#include "mw_task.h"

int MwTask::RegisterCommand(int commandId, const char* command, const char* comment) {
    (void)commandId;
    (void)command;
    (void)comment;
    return -1;
}
