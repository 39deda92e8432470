// The files the programs write in their directory by names anyone there can foresee (the log
// file, the resource-map dump, app's device files): never opened through a symbolic link planted
// in their place and taken only when they are regular files, so that nothing planted at the name
// makes the program empty or write a file elsewhere.
#pragma once

#include <stdio.h>

// Opens path for writing, created or emptied as fopen(path, "w") does, but without following a
// symbolic link and only when what stands there is a regular file; nothing is emptied before
// that is known. Null otherwise: then *refused (when given) says what stood there ("a symbolic
// link", "not a regular file"), or is null when the open failed for another reason (errno set).
FILE* mw_out_file_open(const char* path, const char** refused);
