// The socket cases of kesagw's build, run against app's build of the middleware.
#include "../mw_socket_test.cpp"
