// Start-up's ties to the console: the stop of the program and what the PHY's commands need.
#pragma once

// Gives the PHY's "quit" and "mi" the chip's power line and modem initialisation.
void gw_attach_phy_hooks();
// Registers "quit" when no PHY task is in the build to own it, and "factoryreset" when no
// other layer has.
void gw_register_commands();
// The stop: prints "Exit Kesa Application!\n" and ends with exit code 0 after the chip's
// power line goes low.
void gw_quit(void* object, int argc, char** argv);
// The factory reset of the device parameters: prints "VorelResetFactoryFlash\n" and resets
// them (the store and its commands are made by the first reset).
void gw_factory_reset(void* object, int argc, char** argv);
// Runs the console line "quit" (the stop of the PHY task's build, or gw_quit); for a signal and
// the console's end, which stop the program as the line does.
void gw_run_quit();
// The console's end (not in the background mode, which reads none): says so and quits.
void gw_console_end();
