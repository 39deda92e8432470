// On the stand-in board only: the board's /root module files are the files in the run
// directory's root/ (the program's directory). On the real board this does nothing.
#pragma once

void gw_prepare_stand_in_board();
