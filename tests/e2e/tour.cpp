/*
 * A walk through an install for the pictures of the documentation: starts the setup, keeps
 * its default folder, installs, and at each moment worth showing writes "<name>.rect" (the
 * window's screen rectangle) into the folder given as its argument and waits for the
 * caller's "<name>.done" (scripts/run.sh takes the picture meanwhile); last the main dialog
 * once more on a screen at 144 DPI, cancelled. Prints the folder it installs into and each
 * box it answered. Exit code 0 when the install went through and the second setup ended.
 */
#include <stdio.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

static std::string pictures;

/* Has the caller take a picture of window; false when it did not answer in time. */
static bool Picture(const char *name, HWND window)
{
    /* let the setup paint what it has just shown */
    Sleep(500);
    RECT rect;
    GetWindowRect(window, &rect);
    std::string base = pictures + "\\" + name;
    FILE *file = fopen((base + ".rect").c_str(), "w");
    if (!file)
        return false;
    fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top);
    fclose(file);
    for (int wait = 0; wait < 600; wait++) {
        if (PathExists(base + ".done"))
            return true;
        Sleep(100);
    }
    fprintf(stderr, "tour: no picture of %s was taken\n", name);
    return false;
}

static BOOL CALLBACK FindProgress(HWND window, LPARAM context)
{
    SetupRun *run = (SetupRun *)context;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == run->process.dwProcessId && GetDlgItem(window, IDC_STATUS) &&
        !GetDlgItem(window, 0xFFFF)) {
        run->lastProgress = window;
        return FALSE;
    }
    return TRUE;
}

/* The runtime question stands in front of the progress dialog: moved aside, both show. */
static void PictureProgress(SetupRun &run, HWND box, const SeenBox &)
{
    run.lastProgress = NULL;
    EnumWindows(FindProgress, (LPARAM)&run);
    if (!run.lastProgress)
        return;
    RECT progress;
    GetWindowRect(run.lastProgress, &progress);
    SetWindowPos(box, NULL, progress.left, progress.bottom + 20, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Picture("progress", run.lastProgress);
}

static void PictureBox(SetupRun &, HWND box, const SeenBox &)
{
    Picture("complete", box);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: tour <folder for the picture handshakes>\n");
        return 2;
    }
    pictures = WindowsPath(argv[1]);
    SetupRun run{};
    run.rules = {{PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO, PictureProgress},
                 {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK, PictureBox},
                 {PatternOf(CREATE_FOLDER_QUESTION), IDYES}};
    if (!StartSetup(run)) {
        fprintf(stderr, "tour: the setup did not start\n");
        return 1;
    }
    Picture("main", run.mainDialog);
    printf("tour: installing into %s\n", ControlText(run, IDC_FOLDER).c_str());
    PressButton(run, IDOK);
    DWORD code = 1;
    bool ended = WaitForExit(run, &code);
    for (const SeenBox &box : run.boxes)
        printf("tour: box \"%s\" answered %d\n", box.text.c_str(), box.pressed);
    StopSetup(run);

    /* the main dialog again on a screen at 144 DPI (150 %), then cancelled */
    DWORD previousDpi = SetLogPixels(144);
    SetupRun large{};
    bool shown = StartSetup(large);
    if (shown) {
        Picture("main-144dpi", large.mainDialog);
        PressButton(large, IDCANCEL);
        DWORD cancelled = 1;
        shown = WaitForExit(large, &cancelled) && cancelled == 0;
        StopSetup(large);
    }
    SetLogPixels(previousDpi);
    if (!shown)
        fprintf(stderr, "tour: the setup at 144 DPI did not start and end\n");
    return ended && code == 0 && shown ? 0 : 1;
}
