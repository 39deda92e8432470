// Kernel modules of the stand-in board: loading runs the driver's init in this process.
#pragma once

// 0, or the init's negative error. Loading a loaded module fails with -EEXIST.
int sim_insmod_pinwire(unsigned int major);
int sim_rmmod_pinwire();
