// The configuration files start-up reads under config/ of the program's directory.
#pragma once

// When some are missing, one line names them and says that the defaults are in use for them.
// The number missing.
int gw_say_missing_config();
