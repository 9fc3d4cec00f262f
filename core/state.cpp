/* The one state record of the process (core.h). */
#include "core/core.h"

SetupState setupState;
