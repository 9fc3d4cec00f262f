/*
 * The stand-in for the installed application in the benchmark payloads: the setup starts
 * "Arbolix.exe /install" when it finishes, so the payload carries a real program that ends
 * at once.
 */
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return 0;
}
