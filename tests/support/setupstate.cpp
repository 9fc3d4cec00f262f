/* setupState back to its start, for unit tests that run several install runs in one process. */
#include <stdio.h>
#include <string.h>

#include "core/core.h"
#include "tests/support/testsupport.h"

void ResetSetupState()
{
    if (setupState.log)
        fclose(setupState.log);
    memset(&setupState, 0, sizeof setupState);
    ForgetWaitCursor();
}
