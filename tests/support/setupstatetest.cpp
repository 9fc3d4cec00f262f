/* The start and end that the cases of the setup's code share. */
#include "core/core.h"
#include "tests/support/testsupport.h"

void SetupStateTest::SetUp()
{
    ResetSetupState();
    ResetPrompts();
    sandbox = MakeTempFolder(tag);
    ASSERT_FALSE(sandbox.empty());
}

void SetupStateTest::TearDown()
{
    ResetSetupState();
    RemoveTree(sandbox);
}
