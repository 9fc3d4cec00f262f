/*
 * End-to-end cases of the main dialog and the install run: the real setup under Wine,
 * driven by the robot, its effects read back from the prefix's disk.
 */
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

/* The longest install folder the Arbolix payload's names leave room for. */
static size_t LongestArbolixFolder()
{
    // System files are left out because their names are not placed below the install folder, so
    // they put no limit on it.
    size_t longest = 0;
    for (const PayloadFile &file : ArbolixPayload())
        if (!(file.flags & ENTRY_SYSTEM) && file.name.size() > longest)
            longest = file.name.size();
    // A Windows path holds at most 259 characters before its terminating zero, and one goes to the
    // backslash between folder and name. A longest name of 22 characters, the length of
    // "Help\Samples\Trees.abx", would leave 259 - 1 - 22 = 236.
    return 259 - 1 - longest;
}

/* Runs the setup for one case and undoes whatever a run may have left behind. */
class SetupCase : public RobotCase {
protected:
    // Uses the real setup in its default current folder; a case that needs another program or
    // current folder calls StartSetup itself. As in any googletest helper, a failed ASSERT returns
    // from here, not from the case.
    void Start()
    {
        ASSERT_TRUE(StartSetup(run));
    }

    void ExpectExitZero()
    {
        // Starts at a value other than zero, so that an exit code which was never filled in cannot
        // pass for success.
        DWORD code = 12345;
        ASSERT_TRUE(WaitForExit(run, &code)) << "the setup did not end";
        EXPECT_EQ(0u, code);
    }
};

TEST_F(SetupCase, StartState)
{
    Start();
    EXPECT_EQ(ExpectedDefaultFolder(), ControlText(run, IDC_FOLDER));
#if defined(__i386__)
    /* the 32-bit setup sees the 32-bit Program Files folder of a 64-bit system */
    BOOL wow64 = FALSE;
    // The bitness of the test process stands for that of the setup. On a 32-bit system the flag
    // stays FALSE, and only the comparison with ExpectedDefaultFolder above applies.
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        EXPECT_EQ("C:\\Program Files (x86)\\Arbolix", ControlText(run, IDC_FOLDER));
    }
#endif
    EXPECT_EQ(BST_CHECKED, CheckState(run, IDC_DESKTOP));
    EXPECT_TRUE(IsWindowEnabled(Control(run, IDOK)));
    // The keyboard starts in the folder box, which the typing in InstallFollowsFolderText depends
    // on.
    EXPECT_EQ(Control(run, IDC_FOLDER), FocusWindow(run));
    EXPECT_TRUE(IsWindowVisible(run.mainDialog));

    // Starting up asks nothing and reports nothing: no box has been seen by the time the dialog
    // stands.
    EXPECT_TRUE(run.boxes.empty());
}

TEST_F(SetupCase, InstallFollowsFolderText)
{
    // The rows run in order in one dialog, so each is also a change from the row before: empty to
    // filled and back again. A single space counts as text. The last row empties the box, which
    // the typing after the loop needs.
    static const struct {
        const char *text;
        bool enabled;
    } rows[] = {
        {"", false}, {"x", true}, {"", false}, {" ", true}, {"C:\\", true},
        {"C:\\Program Files\\Arbolix", true}, {"", false},
    };
    Start();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string("text \"") + row.text + "\"");
        SetControlText(run, IDC_FOLDER, row.text);
        EXPECT_EQ(row.text, ControlText(run, IDC_FOLDER));
        // IsWindowEnabled returns a BOOL, which may be any nonzero value; the comparison turns it
        // into a bool that can be set against the row.
        EXPECT_EQ(row.enabled, IsWindowEnabled(Control(run, IDOK)) != 0);
    }
    /* typing into the emptied box, as a person would */
    ASSERT_EQ(Control(run, IDC_FOLDER), FocusWindow(run));
    // Keystrokes reach the button's state by way of the edit control's own change notice, one
    // character in and one backspace out, where the rows above replaced the whole text.
    ASSERT_TRUE(TypeText(run, "D", IDC_FOLDER, "D"));
    EXPECT_TRUE(IsWindowEnabled(Control(run, IDOK)));
    ASSERT_TRUE(TypeText(run, "\b", IDC_FOLDER, ""));
    EXPECT_FALSE(IsWindowEnabled(Control(run, IDOK)));
}

TEST_F(SetupCase, FolderTextIsTakenUpTo259Characters)
{
    std::string root = Folder("long");
    std::string text = root + "\\";
    while (text.size() < 300)
        text += "abcdefghij\\";
    text.resize(300);
    run.rules = {{PatternOf(FOLDER_TOO_LONG_NOTICE), IDOK}};
    Start();
    SetControlText(run, IDC_FOLDER, text);
    EXPECT_EQ(text, ControlText(run, IDC_FOLDER)) << "the box itself holds all of it";
    PressButton(run, IDOK);
    ASSERT_TRUE(WaitUntilIdle(run));
    /* such a folder is refused, and the refusal names what reached the setup */
    ASSERT_EQ(1u, run.boxes.size());
    EXPECT_EQ(Shown(FOLDER_TOO_LONG_NOTICE, text.substr(0, 259).c_str(),
                    (int)LongestArbolixFolder()),
              run.boxes[0].text);
    EXPECT_EQ(std::vector<std::string>{"OK"}, run.boxes[0].buttons);
    EXPECT_FALSE(run.boxes[0].progressShown);
    EXPECT_FALSE(PathExists(root));
}

TEST_F(SetupCase, OverlongFolderIsRefusedBeforeAnythingIsCreated)
{
    // If "Uninstall.exe" with its 13 characters were the longest name, the limit would be 259 - 1
    // - 13 = 245. A smaller result shows that a longer name of the payload decides.
    const size_t longest = LongestArbolixFolder();
    /* the Arbolix payload's names are longer than "Uninstall.exe": they set the limit */
    ASSERT_LT(longest, 245u);
    // Both sides of the limit and the longest text that can arrive: longest + 1 is the first
    // length refused, 259 the last one the setup can read, and longest itself must still get
    // through to the folder question.
    const struct {
        size_t length;
        bool refused;
    } rows[] = {{longest + 1, true}, {259, true}, {longest, false}};
    for (const auto &row : rows) {
        SCOPED_TRACE("folder of " + std::to_string(row.length) + " characters");
        std::string root = Folder("edge");
        std::string text = root + "\\";
        // Pads a single folder name up to the exact length. This needs a root shorter than the
        // row's length, as the loop only adds characters.
        while (text.size() < row.length)
            text += "x";
        // Both boxes have an answer, so either outcome brings the run to rest. The accepted length
        // is answered with No, which is why no row installs anything.
        run.rules = {{PatternOf(CREATE_FOLDER_QUESTION), IDNO},
                     {PatternOf(FOLDER_TOO_LONG_NOTICE), IDOK}};
        Start();
        SetControlText(run, IDC_FOLDER, text);
        PressButton(run, IDOK);
        ASSERT_TRUE(WaitUntilIdle(run));
        ASSERT_EQ(1u, run.boxes.size());
        // With exactly one box seen, a refused row must show the notice, and the accepted row must
        // show something else, which the rules above leave to be the folder question.
        EXPECT_EQ(row.refused, MatchesPattern(PatternOf(FOLDER_TOO_LONG_NOTICE), run.boxes[0].text))
            << run.boxes[0].text;
        EXPECT_FALSE(PathExists(root));
        EXPECT_EQ(0, run.progressDialogs);
        // Ends the dialog that is still open, since the next row starts a setup of its own.
        StopSetup(run);
    }
}

/* Texts that are not full paths would make the log, the uninstaller's path and the links
   depend on the current folder: refused with a notice, before anything exists. */
TEST_F(SetupCase, FolderThatIsNotAFullPathIsRefused)
{
    // An empty folder of the case's own serves as the current folder; whatever a relative text
    // created would turn up in it.
    std::string current = Folder("current");
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), NULL));
    // Each text lacks something a full path has: a bare name, a relative path, a drive without a
    // root, a space before the drive, a root without a drive, a server without a share, and the
    // current folder itself.
    const char *const texts[] = {"Arbolix", "Programs\\Arbolix", "C:Arbolix", " C:\\Arbolix",
                                 "\\Arbolix", "\\\\server", "."};
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        // A new record for each text, so that the box and progress counts below start from zero
        // and hold this row's events alone.
        run = SetupRun();
        run.rules = {{PatternOf(FOLDER_NOT_FULL_NOTICE), IDOK}};
        // Called directly instead of through Start(), which has no way to pass the current folder.
        ASSERT_TRUE(StartSetup(run, SetupProgramPath(), current.c_str()));
        SetControlText(run, IDC_FOLDER, text);
        PressButton(run, IDOK);
        ASSERT_TRUE(WaitUntilIdle(run));
        ASSERT_EQ(1u, run.boxes.size());
        // The notice repeats the text as typed, including the leading space of " C:\Arbolix":
        // nothing is trimmed or completed before it is shown.
        EXPECT_EQ(Shown(FOLDER_NOT_FULL_NOTICE, text), run.boxes[0].text);
        EXPECT_EQ(std::vector<std::string>{"OK"}, run.boxes[0].buttons);
        EXPECT_EQ(0, run.progressDialogs);
        EXPECT_TRUE(IsWindowVisible(run.mainDialog));
        /* nothing made in the current folder */
        EXPECT_EQ(0u, ListTree(current).size());
        StopSetup(run);
    }
}

TEST_F(SetupCase, CancelEscapeAndCloseBoxExitWithZero)
{
    static const struct {
        const char *name;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // can be static.
        void (*end)(SetupRun &);
    } rows[] = {
        {"Cancel button", [](SetupRun &r) { PressButton(r, IDCANCEL); }},
        {"Escape key", [](SetupRun &r) { PressKey(r, VK_ESCAPE); }},
        {"close box", [](SetupRun &r) { PressCloseBox(r); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        row.end(run);
        // The exit is awaited before the counts are read, so a box shown on the way out would be
        // seen too.
        ExpectExitZero();
        EXPECT_TRUE(run.boxes.empty());
        EXPECT_EQ(0, run.progressDialogs);
        StopSetup(run);
    }
}

TEST_F(SetupCase, FolderQuestionDeclinedLeavesEverythingAsItWas)
{
    static const struct {
        const char *name;
        int answer;
        bool fileInTheWay;
        bool pressEnter;
    } rows[] = {
        {"No", IDNO, false, false},
        {"Cancel", IDCANCEL, false, false},
        {"No, started with Enter", IDNO, false, true},
        {"No, a file of that name", IDNO, true, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::string root = Folder("declined");
        std::string folder = row.fileInTheWay ? root : root + "\\new folder";
        if (row.fileInTheWay) {
            ASSERT_TRUE(WriteWholeFile(root, "a file, not a folder"));
        }
        run.rules = {{PatternOf(CREATE_FOLDER_QUESTION), row.answer}};
        Start();
        SetControlText(run, IDC_FOLDER, folder);
        for (int attempt = 0; attempt < 2; attempt++) {
            SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
            if (row.pressEnter)
                PressKey(run, VK_RETURN);
            else
                PressButton(run, IDOK);
            if (row.pressEnter) {
                ASSERT_TRUE(WaitForBox(run, PatternOf(CREATE_FOLDER_QUESTION)));
            }
            ASSERT_TRUE(WaitUntilIdle(run));
            ASSERT_EQ((size_t)attempt + 1, run.boxes.size());
            const SeenBox &box = run.boxes.back();
            EXPECT_EQ(SETUP_CAPTION, box.caption);
            EXPECT_EQ(Shown(CREATE_FOLDER_QUESTION, folder.c_str()), box.text);
            EXPECT_EQ((std::vector<std::string>{"&Yes", "&No", "Cancel"}), box.buttons);
            EXPECT_FALSE(box.progressShown);
            EXPECT_EQ(0, run.progressDialogs);
            EXPECT_EQ(row.fileInTheWay, PathExists(root));
            EXPECT_FALSE(FolderExists(folder));
            EXPECT_TRUE(IsWindowVisible(run.mainDialog));
            EXPECT_EQ(folder, ControlText(run, IDC_FOLDER));
            EXPECT_TRUE(IsWindowEnabled(Control(run, IDOK)));
        }
        StopSetup(run);
    }
}

TEST_F(SetupCase, FolderQuestionYesInstalls)
{
    std::string folder = Folder("yes") + "\\Sub Folder";
    run.rules = CompletionRules();
    run.rules.insert(run.rules.begin(), {PatternOf(CREATE_FOLDER_QUESTION), IDYES});
    Start();
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    ExpectExitZero();
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(Shown(CREATE_FOLDER_QUESTION, folder.c_str()), run.boxes[0].text);
    EXPECT_EQ(IDYES, run.boxes[0].pressed);
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_TRUE(PathExists(folder + "\\" LOG_FILE_NAME));
    EXPECT_EQ(1, run.progressDialogs);
}

TEST_F(SetupCase, DefaultFolderIsNeverAskedAbout)
{
    std::string folder = ExpectedDefaultFolder();
    /* the case owns the default folder for its time */
    folders.push_back(folder);
    RemoveInstallEffects(folder);
    std::string otherCase = folder;
    std::transform(otherCase.begin(), otherCase.end(), otherCase.begin(),
                   [](char c) { return (char)(islower((unsigned char)c) ? toupper(c)
                                                                        : tolower(c)); });
    run.rules = CompletionRules();
    Start();
    SetControlText(run, IDC_FOLDER, otherCase);
    PressButton(run, IDOK);
    ExpectExitZero();
    for (const SeenBox &box : run.boxes)
        EXPECT_FALSE(MatchesPattern(PatternOf(CREATE_FOLDER_QUESTION), box.text)) << box.text;
    EXPECT_TRUE(FolderExists(folder));
    EXPECT_TRUE(PathExists(folder + "\\" LOG_FILE_NAME));
}

/* Reads one control of a running dialog: class, id, style, text and client rectangle. */
struct LiveControl {
    std::string className;
    int id;
    DWORD style;
    DWORD exStyle;
    std::string text;
    // The outer rectangle of the control, border included, in client pixels of the dialog.
    RECT rect;
};

// The dialog belongs to another process, so everything is read through window handles and
// messages. GetWindow walks the children in z-order, which for a dialog just created from a
// template is the order of its items; ExpectDialogMatches pairs them with its table by position.
static std::vector<LiveControl> ReadLiveControls(HWND dialog)
{
    std::vector<LiveControl> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        LiveControl control = {};
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        control.className = name;
        // A template stores ids in 16 bits, and -1 may come back as 65535. The cast to short makes
        // it -1 again, as the tables write it.
        control.id = (short)GetWindowLongA(child, GWL_ID);
        control.style = (DWORD)GetWindowLongA(child, GWL_STYLE);
        control.exStyle = (DWORD)GetWindowLongA(child, GWL_EXSTYLE);
        char text[512] = "";
        DWORD_PTR length = 0;
        // GetWindowText does not fetch the text of a control in another process, whereas
        // WM_GETTEXT is carried across. The timeout keeps a setup that no longer answers from
        // hanging the case; the text then stays empty.
        if (SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_NORMAL, 5000,
                                &length))
            control.text.assign(text, length);
        GetWindowRect(child, &control.rect);
        // A RECT is laid out as two POINTs, so a count of 2 converts both corners from screen to
        // dialog coordinates.
        MapWindowPoints(NULL, dialog, (POINT *)&control.rect, 2);
        controls.push_back(control);
    }
    return controls;
}

// Handles no message, which leaves all of them to the dialog manager. The measuring dialog needs
// nothing more.
static INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

/*
 * Dialog units in pixels for an 8-point "MS Sans Serif" dialog, mapped by a dialog of ours:
 * left and top are the position, right and bottom the size, each mapped on its own as the
 * dialog manager maps a template's numbers.
 */
static RECT DialogUnits(int x, int y, int width, int height)
{
    static const char face[] = "MS Sans Serif";
    // The zeros do part of the work: they stand for the extended style, an item count of 0, the
    // position, and the empty menu, class and title, each a single zero word.
    WORD words[64] = {};
    DWORD style = DS_SETFONT | WS_POPUP;
    // The layout of a DLGTEMPLATE in words: style in 0 and 1, extended style in 2 and 3, item
    // count in 4, x and y in 5 and 6, size in 7 and 8. Menu, class and title follow in 9 to 11.
    // DS_SETFONT is what makes the dialog manager look for a font after them.
    memcpy(words, &style, sizeof style);
    words[7] = 10; /* cx */
    words[8] = 10; /* cy */
    words[12] = 8; /* point size, after the empty menu, class and title */
    // Widens the name to 16-bit characters. The terminating zero is counted by sizeof, so 14 words
    // are filled, 13 to 26.
    for (size_t i = 0; i < sizeof face; i++)
        words[13 + i] = (WORD)face[i];
    RECT rect = {x, y, width, height};
    // The style lacks WS_VISIBLE, so the dialog never appears on the screen; it exists just long
    // enough to give its font's base units.
    HWND measure = CreateDialogIndirectParamA(GetModuleHandleA(NULL), (DLGTEMPLATE *)words,
                                              NULL, QuietDialogProc, 0);
    if (!measure)
        return RECT{-1, -1, -1, -1};
    // Horizontal numbers are scaled by a quarter of the base width, vertical ones by an eighth of
    // the base height. With base units of 6 by 13 pixels, a 50 by 14 button becomes 75 by 23.
    // Mapping the size by itself matters because x + width, rounded as one number, can differ by a
    // pixel.
    MapDialogRect(measure, &rect);
    DestroyWindow(measure);
    return rect;
}

// One row describes a control for two readers: ExpectDialogMatches compares it with the running
// dialog, and DialogTemplatesAsBuilt with the resource in the file. A change of a dialog's
// template therefore needs one change here.
struct ExpectedControl {
    const char *className;
    // -1 for static controls that the program does not address by id.
    int id;
    DWORD style;
    const char *text; /* NULL: not compared (the icon) */
    // In dialog units, as the template has them; DialogUnits turns them into pixels for the live
    // comparison.
    int x, y, width, height;
};

// The order is that of the template and must be kept, since rows are matched by index. The icon
// has to stay first, because ExpectDialogMatches asks the dialog's first child for its icon. The
// edit box has no text here because it shows the default folder, which depends on the system.
static const ExpectedControl setupControls[] = {
    {"Static", -1, 0x50000003, NULL, 7, 7, 20, 20},
    {"Static", -1, 0x50020000,
     "This program will install Arbolix version 1.60 to your system.\nPlease select the "
     "folder where you want to install Arbolix.",
     36, 7, 246, 19},
    {"Static", -1, 0x50020000, "Install &Folder", 7, 34, 219, 8},
    {"Edit", IDC_FOLDER, 0x50810080, NULL, 7, 43, 221, 12},
    {"Button", IDC_BROWSE, 0x50010000, "&Browse...", 232, 42, 50, 14},
    {"Button", IDC_DESKTOP, 0x50010003, "&Create Shortcut to Desktop", 7, 60, 122, 10},
    {"Button", IDOK, 0x50010001, "&Install", 175, 73, 50, 14},
    {"Button", IDCANCEL, 0x50010000, "Cancel", 232, 73, 50, 14},
};

// The status text is both the one in the template and the one shown while the log is being
// created, so the row also fits the dialog that FailedRunIsFollowedByASuccessfulOne stops at that
// step.
static const ExpectedControl progressControls[] = {
    {"Static", IDC_STATUS, 0x50020000, "Creating uninstall file...", 7, 16, 243, 8},
};

/* The live dialog against its table: client size, then each control in template order. */
static void ExpectDialogMatches(HWND dialog, int width, int height,
                                const ExpectedControl *expected, size_t count,
                                DWORD addedStyle = 0)
{
    /* the system adds WS_CLIPSIBLINGS to every top-level window and DS_3DLOOK to dialogs */
    EXPECT_EQ(0x90C808C0u | addedStyle,
              (DWORD)GetWindowLongA(dialog, GWL_STYLE) & ~(DWORD)(WS_CLIPSIBLINGS | DS_3DLOOK));
    // The masked bits are ones the system sets by itself for framed windows and dialogs; any other
    // extended style is a difference.
    EXPECT_EQ(0u, (DWORD)GetWindowLongA(dialog, GWL_EXSTYLE) & ~(DWORD)WS_EX_WINDOWEDGE &
                      ~(DWORD)WS_EX_DLGMODALFRAME & ~(DWORD)WS_EX_CONTROLPARENT);
    char caption[64] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    EXPECT_STREQ(SETUP_CAPTION, caption);
    RECT client;
    GetClientRect(dialog, &client);
    // Only right and bottom are used here: the template's size is that of the client area, without
    // caption and frame.
    RECT size = DialogUnits(0, 0, width, height);
    EXPECT_EQ(size.right, client.right);
    EXPECT_EQ(size.bottom, client.bottom);

    std::vector<LiveControl> live = ReadLiveControls(dialog);
    // An ASSERT, because the loop below indexes both lists by the same count.
    ASSERT_EQ(count, live.size());
    for (size_t i = 0; i < count; i++) {
        const ExpectedControl &want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(want.id) + ")");
        EXPECT_STRCASEEQ(want.className, live[i].className.c_str());
        EXPECT_EQ(want.id, live[i].id);
        /* an edit control shows its border as the client edge */
        DWORD style = live[i].style;
        if (live[i].className == "Edit" && (live[i].exStyle & WS_EX_CLIENTEDGE))
            style |= WS_BORDER;
        EXPECT_EQ(want.style, style);
        if (want.text) {
            EXPECT_EQ(want.text, live[i].text);
        }
        // Right and bottom hold a width and a height, so they are compared with differences of the
        // live rectangle and not with its edges.
        RECT at = DialogUnits(want.x, want.y, want.width, want.height);
        EXPECT_EQ(at.left, live[i].rect.left);
        EXPECT_EQ(at.top, live[i].rect.top);
        // The class has to be checked along with the style. The check box's style 0x50010003 has
        // the same low bits as SS_ICON, 3, and would be taken for an icon if the style alone
        // decided.
        if ((want.style & SS_TYPEMASK) == SS_ICON && !strcmp(want.className, "Static")) {
            /* an icon control takes the size of its icon */
            EXPECT_EQ(GetSystemMetrics(SM_CXICON), live[i].rect.right - live[i].rect.left);
            EXPECT_EQ(GetSystemMetrics(SM_CYICON), live[i].rect.bottom - live[i].rect.top);
            DWORD_PTR icon = 0;
            // The icon handle is asked of the first child, which is the icon's place in
            // setupControls. A handle of zero would mean a control of the right size with no
            // picture in it.
            SendMessageTimeoutA(GetWindow(dialog, GW_CHILD), STM_GETICON, 0, 0, SMTO_NORMAL, 5000,
                                &icon);
            EXPECT_NE(0u, icon);
        } else {
            EXPECT_EQ(at.right, live[i].rect.right - live[i].rect.left);
            EXPECT_EQ(at.bottom, live[i].rect.bottom - live[i].rect.top);
        }
    }
}

TEST_F(SetupCase, MainDialogMatchesItsTemplate)
{
    Start();
    ExpectDialogMatches(run.mainDialog, 289, 94, setupControls,
                        sizeof setupControls / sizeof setupControls[0]);
}

/* A case run with the screen at 144 DPI (150 %), the setting restored afterwards. */
class HighDpiCase : public SetupCase {
protected:
    DWORD previousDpi = 0;
    void SetUp() override
    {
        previousDpi = SetLogPixels(144);
    }
    void TearDown() override
    {
        SetupCase::TearDown();
        SetLogPixels(previousDpi);
    }
};

/* text as a control shows it: "&&" one ampersand, a single "&" only marks the next letter */
static std::string ShownText(const std::string &text)
{
    std::string shown;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&' && i + 1 < text.size())
            i++;
        shown += text[i];
    }
    return shown;
}

/*
 * At 144 DPI with themed controls the dialog is laid out in the 144-DPI font, larger than at
 * 96, every control lies inside it and every text fits its control, measured in that font.
 */
TEST_F(HighDpiCase, EveryTextFitsItsControlAt144Dpi)
{
    Start();
    HWND dialog = run.mainDialog;
    HFONT font = CreateFontA(-MulDiv(8, 144, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH, "MS Sans Serif");
    ASSERT_NE(font, nullptr);
    HDC dc = CreateCompatibleDC(NULL);
    HGDIOBJ previousFont = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SIZE alphabet;
    GetTextExtentPoint32A(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &alphabet);
    /* the dialog manager's base units of the font */
    int baseX = (alphabet.cx / 26 + 1) / 2, baseY = metrics.tmHeight;

    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, MulDiv(289, baseX, 4));
    EXPECT_EQ(client.bottom, MulDiv(94, baseY, 8));
    /* this test program started at 96 DPI: the setup's dialog is half as large again */
    RECT at96 = DialogUnits(0, 0, 289, 94);
    EXPECT_GE(client.right * 10, at96.right * 14);

    int controls = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = "";
        GetClassNameA(child, name, sizeof name);
        DWORD style = (DWORD)GetWindowLongA(child, GWL_STYLE);
        char buffer[512] = "";
        GetWindowTextA(child, buffer, sizeof buffer);
        std::string text = ShownText(buffer);
        SCOPED_TRACE(std::string(name) + " \"" + text + "\"");
        controls++;

        RECT place;
        GetWindowRect(child, &place);
        MapWindowPoints(NULL, dialog, (POINT *)&place, 2);
        EXPECT_GE(place.left, 0);
        EXPECT_GE(place.top, 0);
        EXPECT_LE(place.right, client.right);
        EXPECT_LE(place.bottom, client.bottom);

        RECT inside;
        GetClientRect(child, &inside);
        bool isStatic = !lstrcmpiA(name, "Static"), isButton = !lstrcmpiA(name, "Button");
        if (isStatic && (style & SS_TYPEMASK) == SS_ICON)
            continue;
        if (!lstrcmpiA(name, "Edit")) {
            /* the folder scrolls in its box; one line of the font must show whole */
            EXPECT_GE(inside.bottom, metrics.tmHeight);
            continue;
        }
        ASSERT_TRUE(isStatic || isButton);
        if (isStatic) {
            /* a static text wraps at its width: all of it within its height */
            RECT needed = {0, 0, inside.right, 0};
            DrawTextA(dc, text.c_str(), -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
            EXPECT_LE(needed.right, inside.right);
            EXPECT_LE(needed.bottom, inside.bottom);
            continue;
        }
        SIZE extent;
        GetTextExtentPoint32A(dc, text.c_str(), (int)text.size(), &extent);
        /* a check box's text follows its box (13 pixels and a gap of 4 at 96 DPI) */
        int box = (style & BS_TYPEMASK) == BS_AUTOCHECKBOX ? MulDiv(13 + 4, 144, 96) : 0;
        EXPECT_LE(extent.cx + box, inside.right);
        EXPECT_LE(extent.cy, inside.bottom);
    }
    EXPECT_EQ(controls, 8);
    SelectObject(dc, previousFont);
    DeleteDC(dc);
    DeleteObject(font);
}

TEST_F(SetupCase, FailedRunIsFollowedByASuccessfulOne)
{
    std::string folder = Folder("retry");
    /* a folder where the log should go: the log cannot be created */
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    std::string blocker = folder + "\\" LOG_FILE_NAME;
    ASSERT_TRUE(CreateDirectoryA(blocker.c_str(), NULL));

    run.rules = CompletionRules();
    Start();
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    ASSERT_TRUE(WaitForBox(run, PatternOf(LOG_NOT_CREATABLE_QUESTION)));

    /* while the run asks, its progress dialog stands as its template says */
    HWND progress = NULL;
    for (HWND candidate = GetTopWindow(NULL); candidate;
         candidate = GetWindow(candidate, GW_HWNDNEXT)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        if (owner == run.process.dwProcessId && GetDlgItem(candidate, IDC_STATUS) &&
            !GetDlgItem(candidate, 0xFFFF))
            progress = candidate;
    }
    ASSERT_TRUE(progress != NULL);
    EXPECT_EQ(run.mainDialog, GetWindow(progress, GW_OWNER));
    /* the question's box, owned by the progress dialog, disables it while it is up */
    ExpectDialogMatches(progress, 257, 41, progressControls, 1, WS_DISABLED);

    /* a second run cannot start inside this one: Install, Enter and Browse do nothing */
    PressButton(run, IDOK);
    PressButton(run, IDC_BROWSE);
    SetControlText(run, IDC_FOLDER, folder);
    HWND edit = Control(run, IDC_FOLDER);
    PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);
    PostMessageA(edit, WM_KEYUP, VK_RETURN, 0xC0000001);
    EXPECT_TRUE(IsWindowVisible(run.mainDialog));
    EXPECT_TRUE(IsWindowEnabled(run.mainDialog));

    run.rules.insert(run.rules.begin(), {PatternOf(LOG_NOT_CREATABLE_QUESTION), IDNO});
    ASSERT_TRUE(WaitUntilIdle(run));
    ASSERT_EQ(1u, run.boxes.size()) << run.boxes.back().text;
    EXPECT_EQ(Shown(LOG_NOT_CREATABLE_QUESTION, blocker.c_str()), run.boxes[0].text);
    EXPECT_TRUE(run.boxes[0].progressShown);
    EXPECT_EQ("Creating uninstall file...", run.boxes[0].statusLine);
    EXPECT_EQ(1, run.progressDialogs);
    EXPECT_EQ(folder, ControlText(run, IDC_FOLDER));
    EXPECT_EQ(BST_CHECKED, CheckState(run, IDC_DESKTOP));

    /* the obstacle gone, Install runs the whole sequence again and succeeds */
    ASSERT_TRUE(RemoveDirectoryA(blocker.c_str()));
    PressButton(run, IDOK);
    ExpectExitZero();
    EXPECT_EQ(2, run.progressDialogs);
    for (size_t i = 1; i < run.boxes.size(); i++)
        EXPECT_FALSE(MatchesPattern(PatternOf(LOG_NOT_CREATABLE_QUESTION), run.boxes[i].text));
    EXPECT_TRUE(PathExists(blocker));
    EXPECT_FALSE(FolderExists(blocker));
}

/*
 * A DLL planted beside the setup or in its current folder, under the name of one that the
 * system loads while the program runs (uxtheme.dll), is never loaded. Wine prefers its own
 * copy, and a Wine program cannot change that for the programs it starts (WINEDLLOVERRIDES
 * set in its environment has no effect on them): the case runs on its own, with "n,b" in the
 * environment that Wine starts with (tests/e2e/CMakeLists.txt), and is skipped without.
 * version.dll is not planted: Wine's own user32.dll imports it, so Wine loads it beside the
 * program before any of the program's code runs; Windows' user32.dll has no such import.
 */
class SetupPlanted : public SetupCase {};

TEST_F(SetupPlanted, DllsAreNeverLoaded)
{
    static const char *const planted[] = {"uxtheme.dll"};
    if (!WineSearchesForUxtheme())
        GTEST_SKIP() << "Wine would load its own copy whatever is planted";
    std::string root = Folder("planted");
    std::string programFolder = root + "\\Downloads";
    std::string currentFolder = root + "\\Current";
    std::string folder = root + "\\Installed";
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(programFolder.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(currentFolder.c_str(), NULL));
    std::string program = programFolder + "\\ArbolixSetup.exe";
    ASSERT_TRUE(CopyFileA(SetupProgramPath().c_str(), program.c_str(), FALSE));
    for (const char *name : planted) {
        ASSERT_TRUE(CopyFileA(PlantedDllPath().c_str(), (programFolder + "\\" + name).c_str(),
                              FALSE));
        ASSERT_TRUE(CopyFileA(PlantedDllPath().c_str(), (currentFolder + "\\" + name).c_str(),
                              FALSE));
    }
    EXPECT_TRUE(PlantedMarkerWorks(PlantedDllPath(), root + "\\control.dll"));

    run.rules = CompletionRules();
    run.rules.insert(run.rules.begin(), {PatternOf(CREATE_FOLDER_QUESTION), IDYES});
    ASSERT_TRUE(StartSetup(run, program, currentFolder.c_str()));
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    ExpectExitZero();
    EXPECT_TRUE(PathExists(folder + "\\" LOG_FILE_NAME));
    for (const char *name : planted) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PathExists(programFolder + "\\" + name + ".loaded"));
        EXPECT_FALSE(PathExists(currentFolder + "\\" + name + ".loaded"));
    }
}

/* The folder part of a stored name ("" for a name at the top). */
static std::string StoredFolder(const std::string &name)
{
    // Applied again and again it climbs to the top: "Help\Samples\Trees.abx" gives "Help\Samples",
    // then "Help", then "". The empty result ends the loop in FullInstallOfTheArbolixPayload.
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

TEST_F(SetupCase, FullInstallOfTheArbolixPayload)
{
    std::vector<PayloadFile> payload = ArbolixPayload();
    ASSERT_FALSE(payload.empty());
    std::string folder = Folder("full") + "\\Arbolix";
    run.rules = CompletionRules();
    run.rules.insert(run.rules.begin(), {PatternOf(CREATE_FOLDER_QUESTION), IDYES});
    Start();
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    ExpectExitZero();

    /* what the log must say, line by line, and what the status line may have shown */
    std::string expectedLog = "d" + folder + "\r\n";
    std::vector<std::string> madeFolders;
    std::vector<std::string> statusTexts = {"Creating uninstall file..."};
    for (const PayloadFile &file : payload) {
        SCOPED_TRACE(file.name);
        if (file.flags & ENTRY_SYSTEM)
            continue;
        statusTexts.push_back(ProgressText(file.name));
        std::string parent = StoredFolder(file.name);
        if (!parent.empty() &&
            std::find(madeFolders.begin(), madeFolders.end(), parent) == madeFolders.end()) {
            expectedLog += "d" + folder + "\\" + parent + "\r\n";
            /* its own parents came into being with it, unrecorded */
            for (std::string made = parent; !made.empty(); made = StoredFolder(made))
                madeFolders.push_back(made);
        }
        std::string target = folder + "\\" + file.name;
        expectedLog += "f" + target + "\r\n";

        WIN32_FILE_ATTRIBUTE_DATA found = {};
        ASSERT_TRUE(GetFileAttributesExA(target.c_str(), GetFileExInfoStandard, &found));
        EXPECT_TRUE(found.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(file.time.dwLowDateTime, found.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(file.time.dwHighDateTime, found.ftLastWriteTime.dwHighDateTime);
        std::string source = ReadWholeFile(file.source);
        EXPECT_NE(MISSING, source);
        EXPECT_TRUE(source == ReadWholeFile(target)) << "content of " << target;
    }
    statusTexts.push_back(PROGRESS_SHORTCUTS);
    expectedLog += "f" + ShortcutIn(CSIDL_COMMON_PROGRAMS) + "\r\n";
    expectedLog += "f" + ShortcutIn(CSIDL_COMMON_DESKTOPDIRECTORY) + "\r\n";
    std::string log = folder + "\\" LOG_FILE_NAME;
    EXPECT_EQ(expectedLog, ReadWholeFile(log));
    EXPECT_FALSE(GetFileAttributesA(log.c_str()) & FILE_ATTRIBUTE_READONLY);

    /* the status line showed only these texts, in this order */
    size_t next = 0;
    for (const std::string &seen : run.statusTexts) {
        while (next < statusTexts.size() && statusTexts[next] != seen)
            next++;
        EXPECT_LT(next, statusTexts.size()) << "status \"" << seen << "\" out of place";
    }
    EXPECT_FALSE(run.statusTexts.empty());
    EXPECT_EQ(1, run.progressDialogs);
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(Shown(INSTALL_COMPLETE_NOTICE, INSTALL_COMPLETE_DESKTOP), run.boxes.back().text);
    EXPECT_FALSE(run.boxes.back().progressShown);
}

/* A dialog template as the setup's file holds it, read without running it. */
struct TemplateControl {
    // The style as stored, before the system or the control class changes any bit of it.
    DWORD style;
    int id;
    std::string className; /* "#128" for the atoms of the predefined classes */
    std::string text;      /* "#102" for an ordinal */
    // In dialog units, not pixels.
    int x, y, width, height;
};

struct DialogTemplate {
    DWORD style;
    DWORD exStyle;
    int x, y, width, height;
    std::string menu, className, caption, font;
    // Zero if the template sets no font.
    int pointSize;
    std::vector<TemplateControl> controls;
};

/* A string or an ordinal of a template, at words; moves words past it. */
static std::string TemplateString(const WORD *&words)
{
    // The word 0xFFFF announces an ordinal, and the word after it is the number, written in
    // decimal. Anything else is a zero-terminated string of 16-bit characters; an empty one is a
    // single zero word and gives "".
    if (*words == 0xFFFF) {
        std::string ordinal = "#" + std::to_string(words[1]);
        words += 2;
        return ordinal;
    }
    std::string text;
    // Keeps the low byte of each character, which is enough for the plain ASCII texts of these
    // dialogs.
    while (*words)
        text += (char)*words++;
    // Steps over the terminator, so that the next call begins at the next field.
    words++;
    return text;
}

// Walks the classic DLGTEMPLATE format, not DLGTEMPLATEEX, with one pointer from field to field.
// The fields vary in length, so they have to be read in exactly this order. Returns false if the
// dialog does not exist in US English or cannot be loaded.
static bool ReadDialogTemplate(HMODULE module, int id, DialogTemplate &dialog)
{
    HRSRC found = FindResourceExA(module, RT_DIALOG, MAKEINTRESOURCEA(id),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found)
        return false;
    const WORD *words = (const WORD *)LockResource(LoadResource(module, found));
    if (!words)
        return false;
    const DLGTEMPLATE *header = (const DLGTEMPLATE *)words;
    dialog.style = header->style;
    dialog.exStyle = header->dwExtendedStyle;
    dialog.x = header->x;
    dialog.y = header->y;
    dialog.width = header->cx;
    dialog.height = header->cy;
    // The structure is packed to 18 bytes, so this moves 9 words, to the menu field.
    words += sizeof(DLGTEMPLATE) / sizeof(WORD);
    dialog.menu = TemplateString(words);
    dialog.className = TemplateString(words);
    dialog.caption = TemplateString(words);
    dialog.pointSize = 0;
    // Point size and font name are present only with this style; reading them without it would eat
    // into the first item.
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = *words++;
        dialog.font = TemplateString(words);
    }
    for (int i = 0; i < header->cdit; i++) {
        /* every item starts on a DWORD boundary */
        words = (const WORD *)(((ULONG_PTR)words + 3) & ~(ULONG_PTR)3);
        const DLGITEMTEMPLATE *item = (const DLGITEMTEMPLATE *)words;
        TemplateControl control;
        control.style = item->style;
        control.id = (short)item->id;
        control.x = item->x;
        control.y = item->y;
        control.width = item->cx;
        control.height = item->cy;
        words += sizeof(DLGITEMTEMPLATE) / sizeof(WORD);
        control.className = TemplateString(words);
        control.text = TemplateString(words);
        // The first word is the size of the creation data. When it is zero, only that word itself
        // is passed.
        words += 1 + *words / sizeof(WORD); /* creation data */
        dialog.controls.push_back(control);
    }
    return true;
}

TEST(SetupResources, DialogTemplatesAsBuilt)
{
    // Predefined window classes are stored as ordinals: 0x80 is Button, 0x81 Edit and 0x82 Static.
    // TemplateString writes them in decimal, which gives 128 to 130.
    static const struct {
        const char *className;
        const char *text;
    } classes[] = {{"#128", "Button"}, {"#129", "Edit"}, {"#130", "Static"}};
    static const struct {
        int id;
        int width, height;
        const ExpectedControl *controls;
        size_t count;
    } dialogs[] = {
        {IDD_SETUP, 289, 94, setupControls, sizeof setupControls / sizeof setupControls[0]},
        {IDD_PROGRESS, 257, 41, progressControls, 1},
    };
    // Mapped as data, the setup's file can be read for its resources while none of its code runs.
    HMODULE module = LoadLibraryExA(SetupProgramPath().c_str(), NULL,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module != NULL);
    for (const auto &want : dialogs) {
        SCOPED_TRACE("dialog " + std::to_string(want.id));
        DialogTemplate dialog;
        ASSERT_TRUE(ReadDialogTemplate(module, want.id, dialog));
        // The same style that ExpectDialogMatches expects of the live dialogs, here without
        // masking, since the system has added nothing to the stored template.
        EXPECT_EQ(0x90C808C0u, dialog.style);
        EXPECT_EQ(0u, dialog.exStyle);
        EXPECT_EQ(0, dialog.x);
        EXPECT_EQ(0, dialog.y);
        EXPECT_EQ(want.width, dialog.width);
        EXPECT_EQ(want.height, dialog.height);
        EXPECT_EQ("", dialog.menu);
        EXPECT_EQ("", dialog.className);
        EXPECT_EQ(SETUP_CAPTION, dialog.caption);
        EXPECT_EQ(8, dialog.pointSize);
        EXPECT_EQ("MS Sans Serif", dialog.font);
        ASSERT_EQ(want.count, dialog.controls.size());
        for (size_t i = 0; i < want.count; i++) {
            const ExpectedControl &expected = want.controls[i];
            const TemplateControl &control = dialog.controls[i];
            SCOPED_TRACE("control " + std::to_string(i));
            std::string className = control.className;
            for (const auto &atom : classes)
                if (className == atom.className)
                    className = atom.text;
            EXPECT_STRCASEEQ(expected.className, className.c_str());
            EXPECT_EQ(expected.id, control.id);
            EXPECT_EQ(expected.style, control.style);
            // Two rows have no text to compare live, but the template's value is fixed: the icon,
            // known by its id -1, refers to icon resource 102, and the edit box is empty until the
            // program fills it.
            EXPECT_EQ(expected.text ? expected.text
                                    : (expected.id == -1 ? "#102" : ""),
                      control.text);
            EXPECT_EQ(expected.x, control.x);
            EXPECT_EQ(expected.y, control.y);
            EXPECT_EQ(expected.width, control.width);
            EXPECT_EQ(expected.height, control.height);
        }
    }

    /* the icon group: 32 x 32 and 16 x 16, 16 colours each */
    HRSRC group = FindResourceExA(module, RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_SETUP),
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_TRUE(group != NULL);
    const BYTE *icons = (const BYTE *)LockResource(LoadResource(module, group));
    ASSERT_TRUE(icons != NULL);
    // A group icon begins with three words, reserved, type and count, so the count is at byte 4.
    WORD count = *(const WORD *)(icons + 4);
    ASSERT_EQ(2, count);
    std::vector<int> sizes;
    for (int i = 0; i < count; i++) {
        // Entries of 14 bytes follow the 6-byte header, the second one at byte 20. Byte 0 of an
        // entry is the width, byte 2 the number of colours, and the word at byte 6 the bits per
        // pixel; 4 bits give the 16 colours.
        const BYTE *entry = icons + 6 + 14 * i;
        sizes.push_back(entry[0]);
        EXPECT_EQ(16, entry[2]) << "colours of image " << i;
        EXPECT_EQ(4, *(const WORD *)(entry + 6)) << "bits per pixel of image " << i;
    }
    // The order of the images in the group does not matter, so the widths are compared sorted.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ((std::vector<int>{16, 32}), sizes);
    FreeLibrary(module);
}

TEST(SetupResources, VersionAndManifest)
{
    std::string program = SetupProgramPath();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(program.c_str(), &ignored);
    ASSERT_NE(0u, size);
    // VerQueryValue hands out pointers into this buffer and copies nothing; it must live as long
    // as fixed and value are in use.
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(program.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", (void **)&fixed, &length));
    // The high word is the major version and the low word the minor one: 1.60 is stored as
    // 0x0001003C.
    EXPECT_EQ(MAKELONG(60, 1), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(60, 1), fixed->dwProductVersionMS);
    static const struct {
        const char *name;
        const char *value;
    } strings[] = {{"ProductName", "Arbolix"},
                   {"FileDescription", "Arbolix Setup"},
                   {"ProductVersion", "1.60"},
                   {"OriginalFilename", "ArbolixSetup.exe"}};
    for (const auto &row : strings) {
        SCOPED_TRACE(row.name);
        char *value = NULL;
        // 0409 is US English and 04B0 is code page 1200, Unicode, in hexadecimal; the block is
        // found only under exactly this name.
        ASSERT_TRUE(VerQueryValueA(data.data(),
                                   (std::string("\\StringFileInfo\\040904B0\\") + row.name).c_str(),
                                   (void **)&value, &length));
        EXPECT_STREQ(row.value, value);
    }

    HMODULE module = LoadLibraryExA(program.c_str(), NULL,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module != NULL);
    // Windows looks for a program's own manifest under resource id 1.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_TRUE(found != NULL);
    // The resource has no terminating zero, so its length is given explicitly. The copy also lets
    // the module be freed before the searches.
    std::string manifest((const char *)LockResource(LoadResource(module, found)),
                         SizeofResource(module, found));
    FreeLibrary(module);
    // A plain text search, not an XML parse: the attribute must be spelled exactly so, with double
    // quotes.
    EXPECT_NE(std::string::npos, manifest.find("level=\"requireAdministrator\""));
    static const char *const systems[] = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
    for (const char *system : systems)
        EXPECT_NE(std::string::npos, manifest.find(system)) << system;
}

/* Picks the browser's top item, the desktop, as a person would click it. */
static void ChooseDesktop(SetupRun &, HWND browser, const SeenBox &)
{
    // The tree must be a direct child of the browser window, as FindWindowEx does not look any
    // deeper.
    HWND tree = FindWindowExA(browser, NULL, "SysTreeView32", NULL);
    DWORD_PTR root = 0, ignored = 0;
    SendMessageTimeoutA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0, SMTO_NORMAL, 5000, &root);
    // Item handles can be sent to another process as they are, since no memory is shared through
    // them. Selecting with TVGN_CARET notifies the browser as a click does, so it takes the
    // desktop as its choice.
    SendMessageTimeoutA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)root, SMTO_NORMAL, 5000,
                        &ignored);
}

TEST_F(SetupCase, BrowseForTheFolder)
{
    static const struct {
        const char *name;
        int answer;
        void (*choose)(SetupRun &, HWND, const SeenBox &);
        bool changes;
    } rows[] = {
        {"cancelled", IDCANCEL, nullptr, false},
        {"the desktop chosen", IDOK, ChooseDesktop, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The rule matches the browser by its title text. A row without a choose function leaves
        // the browser's selection as it is.
        run.rules = {{BROWSE_TITLE "*", row.answer, row.choose}};
        Start();
        // The cancelled row must end with exactly this text.
        std::string before = ControlText(run, IDC_FOLDER);
        PressButton(run, IDC_BROWSE);
        ASSERT_TRUE(WaitUntilIdle(run));
        ASSERT_EQ(1u, run.boxes.size()) << "the browser and nothing else";
        EXPECT_TRUE(MatchesPattern(BROWSE_TITLE "*", run.boxes[0].text)) << run.boxes[0].text;
        /* a folder taken from the browser gets no product folder added */
        std::string expected = row.changes ? FolderOf(CSIDL_DESKTOPDIRECTORY) : before;
        // For the desktop the box must hold the plain path of the desktop folder; for a cancelled
        // browser the earlier text stays.
        EXPECT_EQ(expected, ControlText(run, IDC_FOLDER));
        EXPECT_TRUE(IsWindowEnabled(Control(run, IDOK)));
        StopSetup(run);
    }
}
