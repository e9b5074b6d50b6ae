// The program's version, one for both programs (the desktop and the runner).
#pragma once

#define VARNEL_VERSION "0.1"
#define VARNEL_BUILD_NAME "Varnel WIP build 1"
