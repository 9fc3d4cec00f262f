/*
 * End-to-end cases of the setup's start: one setup at a time (a second one brings the first
 * to the front and ends, or says that a setup is running when it finds no first one's
 * dialog), and a main dialog that cannot be created; and one setup or uninstaller at a time
 * (each one that meets the other says so, or brings the other's question forward, and changes
 * nothing).
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"
#include "tests/uninstall/robot.h"

namespace {

const std::string completeWithDesktop = Shown(INSTALL_COMPLETE_NOTICE, INSTALL_COMPLETE_DESKTOP);

/* How long a second setup may take to start under Wine, find the first and end. */
const DWORD SECOND_SETUP_MS = 15000;

/* The system's text for error, without its line end. */
std::string SystemText(DWORD error)
{
    char text[512] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  NULL, error, 0, text, sizeof text, NULL);
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

/* The boxes a run saw, one a line, for a failure's message. */
std::string Seen(const SetupRun &run)
{
    std::string text;
    for (const SeenBox &box : run.boxes)
        text += "[" + box.caption + "] " + box.text + "\n";
    return text;
}

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process;
}

/*
 * The foreground window once one is active. Under Wine the window that another process
 * brings forward becomes active only when its own thread next reads its messages; until
 * then the foreground has no window (a busy machine showed that gap right after the second
 * setup had ended). The robot's window, or any other, ends the wait at once.
 */
HWND ActiveForegroundWindow()
{
    HWND front = GetForegroundWindow();
    for (DWORD start = GetTickCount(); !front && GetTickCount() - start < ROBOT_TIMEOUT_MS;
         front = GetForegroundWindow())
        Sleep(10);
    return front;
}

/*
 * Each case holds a window of the robot's own in front before the second setup starts, so
 * that only the second setup can have brought the first one forward.
 */
class SingleSetupCase : public RobotCase {
protected:
    SetupRun second{};
    HWND robotWindow = NULL;

    void TearDown() override
    {
        StopSetup(second);
        if (robotWindow)
            DestroyWindow(robotWindow);
        RobotCase::TearDown();
    }

    void PutRobotWindowInFront()
    {
        if (!robotWindow)
            robotWindow = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "robot", WS_POPUP | WS_VISIBLE,
                                          0, 0, 40, 40, NULL, NULL, NULL, NULL);
        ASSERT_TRUE(robotWindow != NULL);
        SetForegroundWindow(robotWindow);
        /* topmost only until the robot is in front: the first setup must be able to come over it */
        SetWindowPos(robotWindow, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ASSERT_EQ(GetForegroundWindow(), robotWindow);
    }

    /* Starts a second setup; it must end by itself with 0, having shown nothing. */
    void ExpectSecondSetupEnds()
    {
        ASSERT_TRUE(LaunchSetup(second));
        DWORD code = 12345;
        ASSERT_TRUE(WaitForExit(second, &code, SECOND_SETUP_MS))
            << "the second setup did not end by itself";
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(second.boxes.empty()) << "the second setup showed a window: "
                                          << second.boxes[0].caption << " / "
                                          << second.boxes[0].text;
        EXPECT_EQ(second.progressDialogs, 0);
    }
};

/*
 * A second setup while the first waits in its main dialog: the second ends with 0 at once,
 * the first's dialog comes to the front, untouched, and installs as before; once it has
 * ended, a new setup runs and installs as before.
 */
TEST_F(SingleSetupCase, ASecondSetupBringsTheFirstForwardAndEnds)
{
    const std::string folder = ExpectedDefaultFolder();
    folders.push_back(folder);
    RemoveInstallEffects(folder);
    ASSERT_TRUE(StartSetup(run));
    ASSERT_NO_FATAL_FAILURE(PutRobotWindowInFront());

    ASSERT_NO_FATAL_FAILURE(ExpectSecondSetupEnds());
    EXPECT_EQ(ActiveForegroundWindow(), run.mainDialog);
    EXPECT_EQ(ControlText(run, IDC_FOLDER), folder);
    EXPECT_EQ(CheckState(run, IDC_DESKTOP), BST_CHECKED);
    EXPECT_FALSE(PathExists(folder));
    EXPECT_FALSE(ReadRegistration().uninstallKey);

    run.rules = CompletionRules();
    PressButton(run, IDOK);
    DWORD code = 12345;
    ASSERT_TRUE(WaitForExit(run, &code));
    EXPECT_EQ(code, 0u);
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes.back().text, completeWithDesktop) << Seen(run);

    /* the first has ended: the next setup is the only one and runs as before */
    SetupRun third{};
    third.rules = CompletionRules();
    ASSERT_TRUE(StartSetup(third));
    PressButton(third, IDOK);
    code = 12345;
    EXPECT_TRUE(WaitForExit(third, &code));
    EXPECT_EQ(code, 0u);
    ASSERT_FALSE(third.boxes.empty());
    EXPECT_EQ(third.boxes.back().text, completeWithDesktop) << Seen(third);
    EXPECT_TRUE(PathExists(folder + "\\" LOG_FILE_NAME));
    StopSetup(third);
}

/*
 * A second setup while the first asks a question: the question comes to the front, the
 * second ends with 0 and the first's answer works as before.
 */
TEST_F(SingleSetupCase, ASecondSetupBringsTheFirstOnesQuestionForward)
{
    const std::string folder = Folder("single");
    const std::string question = Shown(CREATE_FOLDER_QUESTION, folder.c_str());
    ASSERT_TRUE(StartSetup(run));
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    ASSERT_TRUE(WaitForBox(run, question));
    ASSERT_NO_FATAL_FAILURE(PutRobotWindowInFront());

    ASSERT_NO_FATAL_FAILURE(ExpectSecondSetupEnds());
    HWND front = ActiveForegroundWindow();
    EXPECT_EQ(ProcessOf(front), run.process.dwProcessId);
    EXPECT_EQ(ReadMessageBox(front).text, question)
        << "the first setup's question is not in front";

    run.rules = {{question, IDNO}};
    EXPECT_TRUE(WaitUntilIdle(run));
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, question);
    EXPECT_FALSE(PathExists(folder));
    EXPECT_EQ(ControlText(run, IDC_FOLDER), folder);
}

/*
 * The guard held by a program that is no setup (here the robot itself), so no main dialog is
 * there to bring forward: the setup says that a setup is running, shows nothing else, and
 * ends with 0 once the box is answered. An object of another type under the guard's name
 * (which the system refuses to open as a mutex) holds it just as well.
 */
TEST_F(SingleSetupCase, AGuardHeldWithoutADialogIsReported)
{
    const struct {
        const char *name;
        bool event;
    } rows[] = {{"a mutex", false}, {"an event", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE guard = row.event ? CreateEventA(NULL, TRUE, FALSE, SETUP_GUARD_NAME)
                                 : CreateMutexA(NULL, FALSE, SETUP_GUARD_NAME);
        ASSERT_TRUE(guard != NULL);
        ASSERT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "a setup is still running";
        second = SetupRun{};
        second.rules = {{SETUP_RUNNING_NOTICE, IDOK}};
        ASSERT_TRUE(LaunchSetup(second));
        DWORD code = 12345;
        bool ended = WaitForExit(second, &code, SECOND_SETUP_MS);
        CloseHandle(guard);
        ASSERT_TRUE(ended) << "the second setup did not end by itself";
        EXPECT_EQ(code, 0u);
        ASSERT_EQ(second.boxes.size(), 1u) << Seen(second);
        EXPECT_EQ(second.boxes[0].caption, SETUP_CAPTION);
        EXPECT_EQ(second.boxes[0].text, SETUP_RUNNING_NOTICE);
        EXPECT_EQ(second.boxes[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(second.boxes[0].pressed, IDOK);
        EXPECT_EQ(second.progressDialogs, 0);
        StopSetup(second);
    }
}

/*
 * A setup whose main dialog cannot be created (here: a copy whose template names a window
 * class that does not exist) says why in a box with the system's text, and ends with 0 once
 * it is answered.
 */
TEST_F(SingleSetupCase, AMainDialogThatCannotBeCreatedIsReported)
{
    const std::string root = Folder("nodialog");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), NULL));
    const std::string copy = root + "\\ArbolixSetup.exe";
    ASSERT_TRUE(CopyFileA(SetupProgramPath().c_str(), copy.c_str(), FALSE));
    /* DLGTEMPLATE: style, extended style, no items, position and size, no menu, the class */
    std::vector<WORD> dialog = {0x0080, 0x90C0, 0, 0, 0, 0, 0, 100, 50, 0};
    for (const char *c = "NoSuchWindowClass"; *c; c++)
        dialog.push_back((WORD)*c);
    dialog.insert(dialog.end(), {0, 0});
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    ASSERT_TRUE(update != NULL);
    ASSERT_TRUE(UpdateResourceA(update, RT_DIALOG, MAKEINTRESOURCEA(IDD_SETUP),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), dialog.data(),
                                (DWORD)(dialog.size() * sizeof(WORD))));
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE));

    /* the error this template gives here (Windows and Wine name the missing class apart) */
    SetLastError(0);
    ASSERT_TRUE(CreateDialogIndirectParamA(NULL, (const DLGTEMPLATE *)dialog.data(), NULL,
                                           NULL, 0) == NULL);
    const DWORD error = GetLastError();
    ASSERT_NE(error, 0u);
    const std::string reason = SystemText(error);
    ASSERT_FALSE(reason.empty());
    /* anything else, a main dialog above all, is cancelled */
    run.rules = {{reason, IDOK}};
    ASSERT_TRUE(LaunchSetup(run, copy));
    DWORD code = 12345;
    ASSERT_TRUE(WaitForExit(run, &code));
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(run.boxes.size(), 1u) << Seen(run);
    EXPECT_EQ(run.boxes[0].caption, SETUP_CAPTION);
    EXPECT_EQ(run.boxes[0].text, reason);
    EXPECT_EQ(run.boxes[0].pressed, IDOK);
    EXPECT_EQ(run.boxes[0].buttons, std::vector<std::string>{"OK"});
}

/* Everything of an install a user can see: its folder's files and its registration. */
std::string InstallState(const std::string &folder)
{
    const Registration registered = ReadRegistration();
    std::string state = "uninstall=" + registered.uninstallCommand +
                        " abx=" + registered.documentType + " files:";
    for (const auto &entry : ListTree(folder))
        state += " " + entry.first + "(" + std::to_string(entry.second.bytes.size()) + ")";
    return state;
}

/*
 * Arbolix installed into a folder of the case; the uninstallers it starts are ended
 * afterwards. Each case holds one program at a question and starts the other kind beside
 * it: the one started last must say so, or bring the first one's question forward, and
 * change nothing.
 */
class OneAtATimeCase : public SingleSetupCase {
protected:
    std::string folder;
    std::string installed; /* InstallState once installed */
    UninstallProcess first{};
    UninstallProcess later{};

    void SetUp() override
    {
        SingleSetupCase::SetUp();
        folder = Folder("one-at-a-time");
        ASSERT_NO_FATAL_FAILURE(InstallAsUser(run, SetupProgramPath(), folder));
        ASSERT_TRUE(WaitForApplicationToEnd());
        installed = InstallState(folder);
        ASSERT_TRUE(PathExists(folder + "\\" UNINSTALL_FILE_NAME)) << installed;
    }

    void TearDown() override
    {
        EndUninstaller(later);
        EndUninstaller(first);
        SingleSetupCase::TearDown();
    }

    /* Starts the registered uninstaller as first and waits for its question. */
    void StartFirstAtItsQuestion(HWND *question)
    {
        ASSERT_TRUE(StartUninstaller(first, UninstallCommand(folder)));
        *question = WaitForUninstallBox(first);
        ASSERT_TRUE(*question != NULL) << "no question of the first uninstaller";
        ASSERT_EQ(ReadUninstallBox(*question).text, REMOVE_QUESTION);
    }

    /*
     * Starts commandLine as the later uninstaller; it must show notice alone (OK only),
     * answered here, and end with 0 leaving no copy.
     */
    void ExpectLaterUninstallerSays(const std::string &commandLine, const char *notice)
    {
        ASSERT_TRUE(StartUninstaller(later, commandLine));
        HWND box = WaitForUninstallBox(later);
        ASSERT_TRUE(box != NULL) << "the later uninstaller showed nothing";
        UninstallBox seen = ReadUninstallBox(box);
        EXPECT_EQ(seen.text, notice);
        EXPECT_TRUE(seen.okOnly);
        PressUninstallBox(box, seen.okOnly ? IDOK : IDNO);
        DWORD code = 12345;
        bool copyLeft = true;
        ASSERT_TRUE(EndUninstaller(later, &code, &copyLeft)) << "it did not end";
        EXPECT_EQ(code, 0u);
        EXPECT_FALSE(copyLeft);
    }

    /* A setup started now must say notice alone, answered here, and end with 0. */
    void ExpectSetupSays(const char *notice)
    {
        second = SetupRun{};
        second.rules = {{notice, IDOK}};
        ASSERT_TRUE(LaunchSetup(second));
        DWORD code = 12345;
        ASSERT_TRUE(WaitForExit(second, &code, SECOND_SETUP_MS))
            << "the setup did not end by itself: " << Seen(second);
        EXPECT_EQ(code, 0u);
        ASSERT_EQ(second.boxes.size(), 1u) << Seen(second);
        EXPECT_EQ(second.boxes[0].caption, SETUP_CAPTION);
        EXPECT_EQ(second.boxes[0].text, notice);
        EXPECT_EQ(second.boxes[0].buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(second.progressDialogs, 0);
        StopSetup(second);
    }

    /* Answers the first uninstaller's question Yes and waits for its closing message. */
    void RemoveWithFirst(HWND question, HWND *closing)
    {
        PressUninstallBox(question, IDYES);
        for (DWORD waited = 0; IsWindow(question) && waited < ROBOT_TIMEOUT_MS; waited += 20)
            Sleep(20);
        *closing = WaitForUninstallBox(first);
        ASSERT_TRUE(*closing != NULL) << "no closing message";
    }
};

/*
 * The uninstaller started while a setup asks a question (here a second setup of an installed
 * Arbolix, at its folder question): it says that a setup runs and changes nothing; the
 * setup's answer then works as before.
 */
TEST_F(OneAtATimeCase, AnUninstallerWhileASetupAsksSaysSoAndChangesNothing)
{
    const std::string other = Folder("one-at-a-time-other");
    const std::string question = Shown(CREATE_FOLDER_QUESTION, other.c_str());
    run = SetupRun{};
    ASSERT_TRUE(StartSetup(run));
    SetControlText(run, IDC_FOLDER, other);
    PressButton(run, IDOK);
    ASSERT_TRUE(WaitForBox(run, question));

    ASSERT_NO_FATAL_FAILURE(
        ExpectLaterUninstallerSays(UninstallCommand(folder), SETUP_RUNNING_REMOVAL_NOTICE));
    EXPECT_EQ(InstallState(folder), installed);

    run.rules = {{question, IDNO}};
    EXPECT_TRUE(WaitUntilIdle(run));
    ASSERT_EQ(run.boxes.size(), 1u) << Seen(run);
    EXPECT_FALSE(PathExists(other));
    EXPECT_EQ(InstallState(folder), installed);
}

/*
 * A setup started while the uninstaller asks, and again while its copy shows the closing
 * message: each time it says that Arbolix is being removed and changes nothing. Once the
 * copy has ended, a setup runs as before.
 */
TEST_F(OneAtATimeCase, ASetupWhileAnUninstallerRunsSaysSoAndChangesNothing)
{
    HWND question = NULL;
    ASSERT_NO_FATAL_FAILURE(StartFirstAtItsQuestion(&question));
    {
        SCOPED_TRACE("while the uninstaller asks");
        ASSERT_NO_FATAL_FAILURE(ExpectSetupSays(REMOVAL_RUNNING_NOTICE));
        EXPECT_EQ(InstallState(folder), installed);
    }
    HWND closing = NULL;
    ASSERT_NO_FATAL_FAILURE(RemoveWithFirst(question, &closing));
    EXPECT_EQ(ReadUninstallBox(closing).text, Shown(REMOVED_NOTICE, ""));
    {
        SCOPED_TRACE("while its copy shows the closing message");
        ASSERT_NO_FATAL_FAILURE(ExpectSetupSays(REMOVAL_RUNNING_NOTICE));
        EXPECT_FALSE(PathExists(folder));
    }
    PressUninstallBox(closing, IDOK);
    DWORD code = 12345;
    bool copyLeft = true;
    ASSERT_TRUE(EndUninstaller(first, &code, &copyLeft));
    EXPECT_FALSE(copyLeft);
    EXPECT_FALSE(PathExists(folder));
    EXPECT_FALSE(ReadRegistration().uninstallKey);

    /* the copy has ended, and with it the guard: the next setup is alone */
    run = SetupRun{};
    EXPECT_TRUE(StartSetup(run)) << Seen(run);
}

/*
 * A second uninstaller while the first asks brings that question forward and ends with 0,
 * having shown nothing; one started while the first's copy removes (here: shows its closing
 * message) says that Arbolix is already being removed. The removal itself is whole.
 */
TEST_F(OneAtATimeCase, ASecondUninstallerBringsTheQuestionForwardOrSaysItIsBeingRemoved)
{
    /* a copy of the uninstaller that stays when the installed one is gone */
    const std::string spare = Folder("one-at-a-time-spare");
    ASSERT_TRUE(CreateDirectoryA(spare.c_str(), NULL));
    const std::string spareProgram = spare + "\\" UNINSTALL_FILE_NAME;
    ASSERT_TRUE(CopyFileA((folder + "\\" UNINSTALL_FILE_NAME).c_str(), spareProgram.c_str(),
                          FALSE));

    HWND question = NULL;
    ASSERT_NO_FATAL_FAILURE(StartFirstAtItsQuestion(&question));
    ASSERT_NO_FATAL_FAILURE(PutRobotWindowInFront());
    ASSERT_TRUE(StartUninstaller(later, UninstallCommand(folder)));
    DWORD code = 12345;
    bool copyLeft = true;
    ASSERT_TRUE(EndUninstaller(later, &code, &copyLeft))
        << "the second uninstaller did not end by itself";
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(copyLeft);
    HWND front = ActiveForegroundWindow();
    EXPECT_EQ(front, question) << "the first uninstaller's question is not in front: "
                               << ReadMessageBox(front).text;
    EXPECT_EQ(InstallState(folder), installed);

    HWND closing = NULL;
    ASSERT_NO_FATAL_FAILURE(RemoveWithFirst(question, &closing));
    ASSERT_NO_FATAL_FAILURE(
        ExpectLaterUninstallerSays("\"" + spareProgram + "\"", ALREADY_REMOVING_NOTICE));
    EXPECT_TRUE(PathExists(spareProgram));
    EXPECT_EQ(ReadUninstallBox(closing).text, Shown(REMOVED_NOTICE, ""));
    PressUninstallBox(closing, IDOK);
    ASSERT_TRUE(EndUninstaller(first, &code, &copyLeft));
    EXPECT_FALSE(copyLeft);
    EXPECT_FALSE(PathExists(folder));
    EXPECT_FALSE(ReadRegistration().uninstallKey);
}

} // namespace
