// On the stand-in board only: the board's /root module files are the files in the run
// directory's root/ (the program's directory). On the real board these do nothing.
#pragma once

void gw_prepare_stand_in_board();
// On the stand-in board only: the chip's wiring and power follow the board kind and hardware
// version decoded from the serial number, as they do on each real board.
void gw_configure_stand_in_board(int product, int hw_version);
