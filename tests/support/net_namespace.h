// Puts the calling process (and the children it starts afterwards) into a network namespace of
// its own with only the loopback, brought up: programs that bind fixed ports then meet no other
// test's. Must be called while the process has one thread. Root needs no user namespace; any
// other user gets one that maps it to root inside.
#pragma once

#include <string>

// true, or false with the reason in *why. Once entered, later calls keep that namespace and
// return true.
bool enter_own_net_namespace(std::string* why);
