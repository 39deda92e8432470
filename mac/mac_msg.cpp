// The message header is declarations only; this unit checks that it stands alone.
#include "mac_msg.h"
