/*
 * The real Prompt: each case shows a real message box, which a second thread finds, reads
 * and answers the way a user would, by pressing one of its buttons.
 */
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/core.h"
#include "tests/support/testsupport.h"

namespace {

/* What the robot saw of the box. */
struct SeenBox {
    bool found = false;
    std::string caption;
    std::string text;
    std::vector<int> buttons; /* visible buttons by identifier, sorted */
    HICON icon = NULL;
    HWND owner = NULL;
};

std::string WindowText(HWND window)
{
    std::vector<char> text(8192, '#');
    int length = GetWindowTextA(window, text.data(), (int)text.size());
    return std::string(text.data(), length > 0 ? length : 0);
}

BOOL CALLBACK ReadChild(HWND child, LPARAM seenBox)
{
    SeenBox &seen = *(SeenBox *)seenBox;
    char className[64] = "";
    GetClassNameA(child, className, sizeof className);
    if (!IsWindowVisible(child))
        return TRUE;
    if (!lstrcmpiA(className, "Button")) {
        seen.buttons.push_back(GetDlgCtrlID(child));
    } else if (!lstrcmpiA(className, "Static")) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            seen.icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
        else if (seen.text.empty())
            seen.text = WindowText(child);
    }
    return TRUE;
}

/* The visible dialog-class window of this process, or NULL. */
HWND FindOwnBox()
{
    HWND window = NULL;
    while ((window = FindWindowExA(NULL, window, "#32770", NULL)) != NULL) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId() && IsWindowVisible(window))
            return window;
    }
    return NULL;
}

/*
 * Waits for the box, reads it into seen and presses the button press; with hover, first
 * lets the box's loop handle the mouse coming over it, as it would for a user.
 */
void Robot(int press, SeenBox *seen, bool hover)
{
    HWND box = NULL;
    for (int tries = 0; tries < 500 && !box; tries++) {
        box = FindOwnBox();
        if (!box)
            Sleep(20);
    }
    if (!box)
        return;
    seen->found = true;
    seen->caption = WindowText(box);
    seen->owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, ReadChild, (LPARAM)seen);
    std::sort(seen->buttons.begin(), seen->buttons.end());
    if (hover)
        SendMessageA(box, WM_SETCURSOR, (WPARAM)box, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED),
                 (LPARAM)GetDlgItem(box, press));
}

class RealPrompt : public ::testing::Test {
protected:
    void SetUp() override { ResetSetupState(); }
    void TearDown() override { ResetSetupState(); }
};

TEST_F(RealPrompt, BoxShowsTheStyleTextAndCaptionAndReturnsTheButtonPressed)
{
    const struct {
        UINT style;
        std::vector<int> buttons;
        LPCSTR icon;
        int press;
    } cases[] = {
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDCANCEL, IDYES, IDNO}, IDI_QUESTION, IDYES},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDCANCEL, IDYES, IDNO}, IDI_QUESTION, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, {IDCANCEL, IDYES, IDNO}, IDI_QUESTION, IDCANCEL},
        {MB_OK | MB_ICONEXCLAMATION, {IDOK}, IDI_EXCLAMATION, IDOK},
        {MB_OK | MB_ICONINFORMATION, {IDOK}, IDI_INFORMATION, IDOK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", press " << c.press);
        SeenBox seen;
        std::thread robot(Robot, c.press, &seen, false);
        int answer = Prompt(c.style, "Unable to install file %s.  Please make sure %s.\n\n%d",
                            "C:\\Arbolix\\Arbolix.exe", "it is not in use", 42);
        robot.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(answer, c.press);
        EXPECT_EQ(seen.caption, SETUP_CAPTION);
        EXPECT_EQ(seen.text, "Unable to install file C:\\Arbolix\\Arbolix.exe.  Please make "
                             "sure it is not in use.\n\n42");
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.icon, LoadIconA(NULL, c.icon));
    }
}

TEST_F(RealPrompt, MessageIsCutTo2047Characters)
{
    const struct {
        size_t length;
        size_t shown;
    } cases[] = {{2046, 2046}, {2047, 2047}, {2048, 2047}, {3000, 2047}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        std::string message;
        for (size_t i = 0; i < c.length; i++)
            message += (char)('a' + i % 26);
        SeenBox seen;
        std::thread robot(Robot, IDOK, &seen, false);
        int answer = Prompt(MB_OK | MB_ICONINFORMATION, "%s", message.c_str());
        robot.join();
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(seen.text, message.substr(0, c.shown));
    }
}

TEST_F(RealPrompt, OwnerIsTheActiveWindowOrElseTheMainDialog)
{
    /* hidden, so never active: the box falls back to it */
    setupState.mainDialog = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 0, 0, 200, 100,
                                            NULL, NULL, NULL, NULL);
    ASSERT_NE(setupState.mainDialog, nullptr);
    ASSERT_EQ(GetActiveWindow(), nullptr);
    SeenBox fallback;
    std::thread robot(Robot, IDOK, &fallback, false);
    EXPECT_EQ(Prompt(MB_OK | MB_ICONEXCLAMATION, "owned by the main dialog"), IDOK);
    robot.join();
    ASSERT_TRUE(fallback.found);
    EXPECT_EQ(fallback.owner, setupState.mainDialog);

    HWND active = CreateWindowExA(0, "STATIC", "active", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                  NULL, NULL, NULL, NULL);
    ASSERT_NE(active, nullptr);
    SetActiveWindow(active);
    ASSERT_EQ(GetActiveWindow(), active);
    SeenBox owned;
    robot = std::thread(Robot, IDOK, &owned, false);
    EXPECT_EQ(Prompt(MB_OK | MB_ICONEXCLAMATION, "owned by the active window"), IDOK);
    robot.join();
    ASSERT_TRUE(owned.found);
    EXPECT_EQ(owned.owner, active);

    DestroyWindow(active);
    DestroyWindow(setupState.mainDialog);
}

/*
 * The wait cursor is set once and then left alone between entries; a box, whose loop puts the
 * arrow back when the mouse comes over it, makes the next entry set it again.
 */
TEST_F(RealPrompt, WaitCursorIsBackAtTheEntryAfterABox)
{
    setupState.statusLine = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 20, NULL,
                                            NULL, NULL, NULL);
    ASSERT_NE(setupState.statusLine, nullptr);
    const HCURSOR wait = LoadCursorA(NULL, IDC_WAIT);
    const HCURSOR arrow = LoadCursorA(NULL, IDC_ARROW);
    SetCursor(arrow);
    ShowProgress("Help\\index.html");
    EXPECT_EQ(GetCursor(), wait);
    ShowProgress("Help\\faq.html");
    EXPECT_EQ(GetCursor(), wait);

    SeenBox seen;
    std::thread robot(Robot, IDYES, &seen, true);
    EXPECT_EQ(Prompt(MB_YESNOCANCEL | MB_ICONQUESTION, "continue?"), IDYES);
    robot.join();
    ASSERT_TRUE(seen.found);
    /* what the box left: without it the check below could not fail */
    ASSERT_EQ(GetCursor(), arrow);
    ShowProgress("Help\\topics.html");
    EXPECT_EQ(GetCursor(), wait);
    DestroyWindow(setupState.statusLine);
}

} // namespace
