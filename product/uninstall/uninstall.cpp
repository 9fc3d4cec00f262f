/* The uninstaller that travels in the payload (to be completed). */
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    MessageBoxA(NULL, "Arbolix cannot be removed automatically yet.", "Arbolix Setup",
                MB_OK | MB_ICONEXCLAMATION);
    return 0;
}
