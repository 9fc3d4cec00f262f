/* The status line of the progress dialog: a real static control, read back. */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "core/core.h"
#include "tests/support/testsupport.h"

namespace {

// ShowProgress is run against a hidden static control put in setupState, and the control's text is
// then read back. Names of 297 characters or fewer must appear whole; those of 298 and 400 must
// show the same line as their first 297.
TEST(ShowProgress, NamesTheEntryInTheStatusLineAndCutsALongName)
{
    ResetSetupState();
    setupState.statusLine = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 400, 20, NULL,
                                            NULL, NULL, NULL);
    ASSERT_NE(setupState.statusLine, nullptr);
    const std::string n297(297, 'n');
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"Help\\index.html", ProgressText("Help\\index.html")},
        {"", ProgressText("")},
        {n297, ProgressText(n297)},
        {n297 + "x", ProgressText(n297)},
        {std::string(400, 'n'), ProgressText(n297)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.size());
        // Overwrites the previous case's line; otherwise a call that wrote nothing could pass in
        // the last cases, which expect equal texts.
        SetWindowTextA(setupState.statusLine, "before");
        ShowProgress(c.name.c_str());
        char text[1024];
        memset(text, '#', sizeof text);
        GetWindowTextA(setupState.statusLine, text, sizeof text);
        EXPECT_EQ(std::string(text), c.shown);
        // "Installing " has 11 characters and "..." has 3, so 11 + 297 + 3 = 311.
        EXPECT_LE(strlen(text), 311u);
    }
    DestroyWindow(setupState.statusLine);
    ResetSetupState();
}

} // namespace
