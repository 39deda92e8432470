// One shell command.
#include "mw_command.h"

#include <string.h>

#include "mw_task.h"

MwCommand::MwCommand() : _task(nullptr), _func(nullptr), _commandID(0) {
    memset(_commandString, 0, sizeof(_commandString));
    memset(_commentString, 0, sizeof(_commentString));
}

void MwCommand::CommandProc(int argc, char** argv) {
    if (_func) {
        _func(_task, argc, argv);
    } else if (_task) {
        // Without a bound function, _task must point to a MwTask, because the cast is unchecked.
        // With neither set, the command does nothing.
        static_cast<MwTask*>(_task)->OnCommand(static_cast<int>(_commandID), argc, argv);
    }
}
