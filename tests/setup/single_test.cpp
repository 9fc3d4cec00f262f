/*
 * What a second setup does when the one-setup guard is held: it looks for the first one's
 * main dialog, brings it forward when there is one, and says that a setup is running when
 * there is none. Prompt is the scripted one, so the box's style is seen as it was asked for.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "product/identity.h"
#include "resources/resource.h"
#include "setup/setupapp.h"
#include "tests/support/testsupport.h"

namespace {

/* A window as the first setup's main dialog shows itself: its class, caption and folder box. */
struct FakeMainDialog {
    HWND dialog = NULL;
    explicit FakeMainDialog(const char *caption)
    {
        dialog = CreateWindowExA(0, "#32770", caption, WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                 NULL, NULL, NULL, NULL);
        if (dialog)
            CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, dialog,
                            (HMENU)(INT_PTR)IDC_FOLDER, NULL, NULL);
    }
    ~FakeMainDialog()
    {
        if (dialog)
            DestroyWindow(dialog);
    }
};

TEST(ShowRunningSetup, WithoutTheFirstOnesDialogItSaysASetupIsRunning)
{
    /* a window that is not a setup's main dialog does not count: another caption */
    FakeMainDialog other("Arbolix Setup 2");
    ASSERT_TRUE(other.dialog != NULL);
    ResetPrompts();
    ShowRunningSetup();
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].style, (UINT)(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(PromptCalls()[0].text, "Arbolix Setup is already running.");
}

/* A first setup that has claimed the guard and shows its dialog a moment later. */
DWORD WINAPI ShowDialogLate(void *stop)
{
    Sleep(500);
    FakeMainDialog late(SETUP_CAPTION);
    MSG message;
    while (WaitForSingleObject((HANDLE)stop, 0) == WAIT_TIMEOUT) {
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        Sleep(10);
    }
    return 0;
}

TEST(ShowRunningSetup, ADialogThatComesUpMomentsLaterIsFound)
{
    HANDLE stop = CreateEventA(NULL, TRUE, FALSE, NULL);
    ASSERT_TRUE(stop != NULL);
    HANDLE thread = CreateThread(NULL, 0, ShowDialogLate, stop, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop);
}

TEST(ShowRunningSetup, WithTheFirstOnesDialogItBringsItForwardAndSaysNothing)
{
    FakeMainDialog first(SETUP_CAPTION);
    ASSERT_TRUE(first.dialog != NULL);
    HWND front = CreateWindowExA(0, "STATIC", "front", WS_POPUP | WS_VISIBLE, 300, 0, 40, 40,
                                 NULL, NULL, NULL, NULL);
    ASSERT_TRUE(front != NULL);
    SetForegroundWindow(front);
    ASSERT_EQ(GetForegroundWindow(), front);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
    EXPECT_EQ(GetForegroundWindow(), first.dialog);
    DestroyWindow(front);
}

} // namespace
