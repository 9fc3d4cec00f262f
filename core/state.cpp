#include "core/core.h"

SetupState setupState;
