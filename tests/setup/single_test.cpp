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
        dialog = CreateWindowExA(0, "#32770", caption, WS_POPUP, 0, 0, 200, 100, NULL, NULL,
                                 NULL, NULL);
        if (!dialog)
            return;
        CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, dialog,
                        (HMENU)(INT_PTR)IDC_FOLDER, NULL, NULL);
        /* shown behind whatever is in front: only ShowRunningSetup brings it forward */
        ShowWindow(dialog, SW_SHOWNOACTIVATE);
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

/* A window of the robot's own in front; NULL when it cannot be put there. */
HWND PutWindowInFront()
{
    HWND front = CreateWindowExA(0, "STATIC", "front", WS_POPUP | WS_VISIBLE, 300, 0, 40, 40,
                                 NULL, NULL, NULL, NULL);
    if (front && (!SetForegroundWindow(front) || GetForegroundWindow() != front)) {
        DestroyWindow(front);
        front = NULL;
    }
    return front;
}

/* The stop event for the late dialog's thread and the dialog it showed. */
struct LateDialog {
    HANDLE stop;
    HWND dialog;
};

/* A first setup that has claimed the guard and shows its dialog a moment later. */
DWORD WINAPI ShowDialogLate(void *context)
{
    LateDialog *shown = (LateDialog *)context;
    HANDLE stop = shown->stop;
    Sleep(500);
    FakeMainDialog late(SETUP_CAPTION);
    shown->dialog = late.dialog;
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
    HWND front = PutWindowInFront();
    ASSERT_TRUE(front != NULL);
    LateDialog late = {CreateEventA(NULL, TRUE, FALSE, NULL), NULL};
    ASSERT_TRUE(late.stop != NULL);
    HANDLE thread = CreateThread(NULL, 0, ShowDialogLate, &late, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
    /* the dialog's own thread takes the activation when it next looks at its messages */
    HWND inFront = GetForegroundWindow();
    for (int i = 0; i < 100 && (!inFront || inFront == front); i++) {
        Sleep(20);
        inFront = GetForegroundWindow();
    }
    SetEvent(late.stop);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_TRUE(late.dialog != NULL);
    EXPECT_EQ(inFront, late.dialog);
    CloseHandle(thread);
    CloseHandle(late.stop);
    DestroyWindow(front);
}

TEST(ShowRunningSetup, WithTheFirstOnesDialogItBringsItForwardAndSaysNothing)
{
    FakeMainDialog first(SETUP_CAPTION);
    ASSERT_TRUE(first.dialog != NULL);
    HWND front = PutWindowInFront();
    ASSERT_TRUE(front != NULL);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
    EXPECT_EQ(GetForegroundWindow(), first.dialog);
    DestroyWindow(front);
}

} // namespace
