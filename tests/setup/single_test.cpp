/*
 * What a second setup does when the one-setup guard is held: it looks for the first one's
 * main dialog for a moment, and says that a setup is running when none comes. Prompt is the
 * scripted one, so the box's style is seen as it was asked for.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include "core/guard.h"
#include "core/identity.h"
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
        ShowWindow(dialog, SW_SHOWNOACTIVATE);
    }
    ~FakeMainDialog()
    {
        if (dialog)
            DestroyWindow(dialog);
    }
};

/* No setup's main dialog: it says that a setup is running, in the style of a notice. */
void ExpectNoticeWithoutADialog()
{
    /* a window that is not a setup's main dialog does not count: another caption */
    FakeMainDialog other(SETUP_CAPTION " 2");
    ASSERT_TRUE(other.dialog != NULL);
    ResetPrompts();
    ShowRunningSetup();
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].style, (UINT)(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(PromptCalls()[0].text, SETUP_RUNNING_NOTICE);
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

/* A main dialog that comes up while it looks: nothing is said. */
void ExpectALateDialogFound()
{
    LateDialog late = {CreateEventA(NULL, TRUE, FALSE, NULL), NULL};
    ASSERT_TRUE(late.stop != NULL);
    HANDLE thread = CreateThread(NULL, 0, ShowDialogLate, &late, 0, NULL);
    ASSERT_TRUE(thread != NULL);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
    SetEvent(late.stop);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_TRUE(late.dialog != NULL);
    CloseHandle(thread);
    CloseHandle(late.stop);
}

/* A main dialog already there: nothing is said. */
void ExpectADialogBroughtForward()
{
    FakeMainDialog first(SETUP_CAPTION);
    ASSERT_TRUE(first.dialog != NULL);
    ResetPrompts();
    ShowRunningSetup();
    EXPECT_TRUE(PromptCalls().empty());
}

/*
 * The removal's mark, as an uninstaller raises it before it claims the guard: while it is
 * there a setup says at once that Arbolix is being removed, even beside a setup's dialog;
 * once its last handle has closed, the mark is gone again, also after a setup looked.
 */
void ExpectRemovalNoticeWhileMarked()
{
    EXPECT_EQ(IsRemovalMarked(), 0);
    EXPECT_EQ(IsRemovalMarked(), 0) << "the look left a mark behind";
    HANDLE mark = CreateMutexA(NULL, TRUE, REMOVAL_MARK_NAME);
    ASSERT_TRUE(mark != NULL);
    ASSERT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "an uninstaller is running";
    EXPECT_EQ(IsRemovalMarked(), 1);
    FakeMainDialog first(SETUP_CAPTION);
    ResetPrompts();
    DWORD start = GetTickCount();
    ShowRunningSetup();
    EXPECT_LT(GetTickCount() - start, 1000u) << "it looked for a setup's dialog first";
    ASSERT_EQ(PromptCalls().size(), 1u);
    EXPECT_EQ(PromptCalls()[0].style, (UINT)(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(PromptCalls()[0].text, REMOVAL_RUNNING_NOTICE);
    CloseHandle(mark);
    EXPECT_EQ(IsRemovalMarked(), 0);
}

/*
 * One case, its parts one after the other: ShowRunningSetup looks at every window of the
 * desktop, so a fake dialog of a part running beside another would be found by that one.
 * Which window comes to the front is left to the end-to-end cases, which run alone: here,
 * the boxes of test programs running beside this one take the front as they come up.
 */
TEST(ShowRunningSetup, FindsTheFirstOnesDialogOrSaysWhoRuns)
{
    {
        SCOPED_TRACE("no main dialog");
        ExpectNoticeWithoutADialog();
    }
    {
        SCOPED_TRACE("a main dialog that comes up moments later");
        ExpectALateDialogFound();
    }
    {
        SCOPED_TRACE("a main dialog");
        ExpectADialogBroughtForward();
    }
    {
        SCOPED_TRACE("an uninstaller's mark");
        ExpectRemovalNoticeWhileMarked();
    }
}

} // namespace
