/*
 * The program's entry point, in place of the C runtime's start-up code: the setup reads no
 * command line, has no threads of its own and imports no data, so the runtime's argument,
 * TLS and pseudo-relocation set-up (about 8 KB with its unwind tables) would do nothing.
 * msvcrt.dll initialises itself when it is loaded. Static constructors still run; there are
 * no static destructors to run, since the process ends with ExitProcess.
 */
#include <windows.h>

typedef void (*Constructor)(void);

/* The linker's list of static constructors: -1, the constructors, 0. */
extern "C" Constructor __CTOR_LIST__[];

extern "C" void WinMainCRTStartup(void)
{
    int count = 1;
    while (__CTOR_LIST__[count])
        count++;
    /* last to first, as the runtime runs them */
    while (--count > 0)
        __CTOR_LIST__[count]();
    ExitProcess((UINT)WinMain(GetModuleHandleA(NULL), NULL, (LPSTR) "", SW_SHOWDEFAULT));
}
