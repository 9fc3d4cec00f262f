/*
 * Defines the one setupState through which dialogs, install run and finishing phase share the
 * install folder and window handles.
 */
#include "setup/setup.h"

SetupState setupState;
