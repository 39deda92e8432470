// The middleware is built twice from the same sources; KESA_APP marks app's build.
#pragma once

#ifdef KESA_APP
#define MW_IS_APP 1
#else
#define MW_IS_APP 0
#endif

const char* mw_build_name();
