// The files the programs write in their directory by names anyone there can foresee (the log
// file, the resource-map dump, app's device files): each is made anew under a name of its own
// that no one can foresee and then renamed into place, so that nothing planted at the name (a
// symbolic link, a hard link to a file elsewhere, a file another user made) is ever opened,
// emptied or written.
#pragma once

#include <stdio.h>

// Opens path for writing as a new, empty file, as fopen(path, "w") would leave it, but never
// through what stood at the name: the file is created in the same directory under a name of its
// own and renamed over the name, so that a file that stood there (and every other name of it)
// keeps its bytes. A symbolic link or anything not a regular file at the name is refused and
// left as it is. Null otherwise: then *refused (when given) says what stood there ("a symbolic
// link", "not a regular file"), or is null when the open failed for another reason (errno set).
FILE* mw_out_file_open(const char* path, const char** refused);
