/* The start and end that the cases of the setup's code share. */
#include "core/core.h"
#include "tests/support/testsupport.h"

void SetupStateTest::SetUp()
{
    ResetSetupState();
    ResetPrompts();
    TempFolderTest::SetUp();
}

void SetupStateTest::TearDown()
{
    ResetSetupState();
    TempFolderTest::TearDown();
}
