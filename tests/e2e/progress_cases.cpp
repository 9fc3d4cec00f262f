/*
 * End-to-end cases of the status line as the screen shows it: the progress dialog's pixels,
 * read from the X server's screen, against the same dialog of the setup rendered by the
 * robot with the text expected and with the one before it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

namespace {

/* The window's rectangle on the screen, as 32-bit pixels; empty when it cannot be read. */
std::vector<DWORD> ScreenPixels(HWND window)
{
    RECT rect;
    std::vector<DWORD> pixels;
    if (!GetWindowRect(window, &rect))
        return pixels;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BOOL copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels.resize((size_t)width * height);
    if (!copied || GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) !=
                       height)
        pixels.clear();
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return pixels;
}

/* How long the status line's pixels must stay the same to count as settled. */
const DWORD PIXELS_SETTLED_MS = 250;
const DWORD PIXELS_POLL_MS = 25;

/*
 * The status line's pixels once they show expected, or once they stay the same for
 * PIXELS_SETTLED_MS (what X shows once it has taken the requests the setup sent), within
 * ROBOT_TIMEOUT_MS.
 */
std::vector<DWORD> SettledPixels(HWND window, const std::vector<DWORD> &expected)
{
    std::vector<DWORD> last = ScreenPixels(window);
    DWORD start = GetTickCount(), unchangedSince = start;
    while (last != expected && GetTickCount() - unchangedSince < PIXELS_SETTLED_MS &&
           GetTickCount() - start < ROBOT_TIMEOUT_MS) {
        Sleep(PIXELS_POLL_MS);
        std::vector<DWORD> now = ScreenPixels(window);
        if (now != last)
            unchangedSince = GetTickCount();
        last = now;
    }
    return last;
}

/*
 * A visible window above window's top-level window that overlaps window on the screen, or
 * NULL: what the screen shows there is then not window's.
 */
HWND CoveringWindow(HWND window)
{
    HWND root = GetAncestor(window, GA_ROOT);
    RECT rect;
    if (!GetWindowRect(window, &rect))
        return NULL;
    for (HWND above = GetTopWindow(NULL); above && above != root;
         above = GetWindow(above, GW_HWNDNEXT)) {
        RECT other, overlap;
        if (IsWindowVisible(above) && GetWindowRect(above, &other) &&
            IntersectRect(&overlap, &other, &rect))
            return above;
    }
    return NULL;
}

INT_PTR CALLBACK PassiveDialog(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

/* Lets the robot's own windows paint and reach the screen. */
void PumpMessages()
{
    for (int i = 0; i < 5; i++) {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(20);
    }
}

/*
 * The status line of the setup's own progress dialog template (loaded from the program
 * under test), in a corner of the screen, showing text: its pixels.
 */
std::vector<DWORD> RenderedStatus(HMODULE setupModule, const std::string &text)
{
    HWND dialog = CreateDialogParamA(setupModule, MAKEINTRESOURCEA(IDD_PROGRESS), NULL,
                                     PassiveDialog, 0);
    if (!dialog)
        return std::vector<DWORD>();
    SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    SetDlgItemTextA(dialog, IDC_STATUS, text.c_str());
    PumpMessages();
    std::vector<DWORD> pixels = ScreenPixels(GetDlgItem(dialog, IDC_STATUS));
    DestroyWindow(dialog);
    PumpMessages();
    return pixels;
}

/* The size of the file at path as its folder lists it (even while the file is open with no
   sharing); -1 when there is none. */
long long FileSize(const std::string &path)
{
    WIN32_FIND_DATAA data;
    HANDLE found = FindFirstFileA(path.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE)
        return -1;
    FindClose(found);
    return (long long)data.nFileSizeHigh << 32 | data.nFileSizeLow;
}

class ProgressCase : public RobotCase {};

/*
 * A large file right after a small one: while the large one is expanded and written (the
 * setup held still inside it), the screen names the large file, not the one before it.
 */
TEST_F(ProgressCase, TheScreenNamesALargeFileWhileItIsInstalled)
{
    const std::string folder = Folder("status");
    const std::string root = Folder("statussetup");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), NULL));
    const std::string setup = root + "\\ArbolixSetup.exe";
    /* text-like data, as a large help file or database holds: 64 MB */
    std::string large;
    large.reserve(65u << 20);
    for (unsigned line = 0; large.size() < (64u << 20); line++) {
        char row[64];
        snprintf(row, sizeof row, "row %u of the large table\r\n", line * 7919u % 1000003u);
        large += row;
    }
    std::vector<unsigned char> archive;
    std::string error;
    ASSERT_TRUE(WriteArchive({Entry(ENTRY_LOGGED, "first.txt", "the small file before it"),
                              Entry(ENTRY_LOGGED, "Data\\large.bin", large),
                              Entry(ENTRY_LOGGED, "last.txt", "the small file after it")},
                             archive, error))
        << error;
    ASSERT_TRUE(CopyFileA(SetupProgramPath().c_str(), setup.c_str(), FALSE));
    ASSERT_TRUE(EmbedPayload(setup, archive));

    HMODULE module = LoadLibraryExA(setup.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_TRUE(module != NULL);
    const std::vector<DWORD> expected = RenderedStatus(module, ProgressText("Data\\large.bin"));
    const std::vector<DWORD> before = RenderedStatus(module, ProgressText("first.txt"));
    const std::vector<DWORD> template_ = RenderedStatus(module, "Creating uninstall file...");
    FreeLibrary(module);
    ASSERT_FALSE(expected.empty());
    /* the fixture tells the texts apart */
    ASSERT_NE(expected, before);
    ASSERT_NE(expected, template_);

    run.rules = CompletionRules();
    ASSERT_TRUE(StartSetup(run, setup));
    /* an existing folder: no question, which only the robot's watch would answer */
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    SetControlText(run, IDC_FOLDER, folder);
    /* posted, not sent: the run goes on inside the click, and a sent click keeps the robot
       waiting for its first 200 ms, in which the x86_64 setup gets through most of the large
       entry, at times all of it */
    PostMessageA(Control(run, IDOK), BM_CLICK, 0, 0);

    /* the large file exists once its entry has begun; it is written in one go at its end */
    const std::string target = folder + "\\Data\\large.bin";
    DWORD start = GetTickCount();
    while (FileSize(target) < 0 && GetTickCount() - start < ROBOT_TIMEOUT_MS)
        Sleep(0);
    HWND status = ProgressStatusLine(run);
    ASSERT_NE(SuspendThread(run.process.hThread), (DWORD)-1);
    char text[512] = "";
    GetWindowTextA(status, text, sizeof text);
    long long written = FileSize(target);
    HWND covering = CoveringWindow(status);
    std::string coveringText = covering ? ServerText(covering) : "";
    std::vector<DWORD> shown = SettledPixels(status, expected);
    ResumeThread(run.process.hThread);

    DWORD code = 12345;
    EXPECT_TRUE(WaitForExit(run, &code));
    EXPECT_EQ(code, 0u);
    for (const SeenBox &box : run.boxes)
        EXPECT_TRUE(MatchesPattern(PatternOf(INSTALL_COMPLETE_NOTICE), box.text)) << box.text;
    EXPECT_EQ(FileSize(target), (long long)large.size());

    ASSERT_TRUE(status != NULL);
    /* held inside the large entry: its name is stored, the next one not yet */
    ASSERT_EQ(text, ProgressText("Data\\large.bin"));
    ASSERT_LT(written, (long long)large.size()) << "the setup was not held inside the entry";
    /* the screen would show that window's pixels, whatever the setup painted */
    ASSERT_TRUE(covering == NULL) << "a window covers the status line: \"" << coveringText
                                  << "\"";
    ASSERT_EQ(shown.size(), expected.size());
    EXPECT_NE(shown, before) << "the screen names the file before the large one";
    EXPECT_NE(shown, template_) << "the screen shows the dialog's first text";
    size_t differing = 0;
    for (size_t i = 0; i < shown.size(); i++)
        differing += shown[i] != expected[i];
    EXPECT_EQ(differing, 0u) << "pixels of the status line that do not name the large file";
}

} // namespace
