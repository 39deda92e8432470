// Which build of the middleware this is: kesagw's (mw) or app's (mw_app).
#include "mw_build.h"

const char* mw_build_name() { return MW_IS_APP ? "app" : "kesagw"; }
