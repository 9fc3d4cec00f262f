/* A library that only carries a version resource. */
#include <windows.h>

extern "C" __declspec(dllexport) int VersionFixture(void)
{
    return 1;
}
