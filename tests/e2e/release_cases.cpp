/*
 * Releases as support staff and a product team meet them: `packer verify` (packer.exe) on a
 * real install, whole and then broken in the ways a user's install breaks, and the signed
 * setup of a release installing as the unsigned one does.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"

namespace {

/* packer.exe with arguments: its exit code and what it printed. */
struct PackerResult {
    DWORD exitCode = 12345;
    std::string output;
};

/* packer.exe with arguments, in the current folder or in directory: its exit code and output. */
PackerResult RunPacker(const std::string &arguments, const char *directory = NULL)
{
    PackerResult result;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE readEnd = NULL, writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return result;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process = {};
    std::string commandLine = "\"" + WindowsPath(ARBOLIX_PACKER_EXE) + "\" " + arguments;
    BOOL started = CreateProcessA(NULL, &commandLine[0], NULL, NULL, TRUE, 0, NULL, directory,
                                  &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[4096];
        DWORD got;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, NULL) && got)
            result.output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

class Release : public RobotCase {};

TEST_F(Release, VerifyFindsWhatIsWrongWithARealInstall)
{
    RemoveInstallEffects(std::string());
    std::string folder = Folder("verify");
    InstallAsUser(run, SetupProgramPath(), folder);
    if (HasFatalFailure())
        return;
    std::string command = "verify \"" + SetupProgramPath() + "\" \"" + folder + "\"";

    PackerResult whole = RunPacker(command);
    EXPECT_EQ(0u, whole.exitCode) << whole.output;
    EXPECT_NE(whole.output.find("88 entries: 86 intact, 0 missing or different, 2 skipped"),
              std::string::npos) << whole.output;

    /* the system entries against the system folder: its files are there and new enough */
    char system[MAX_PATH];
    ASSERT_TRUE(GetSystemDirectoryA(system, sizeof system));
    PackerResult withSystem = RunPacker("verify --system \"" + std::string(system) + "\" \"" +
                                        SetupProgramPath() + "\" \"" + folder + "\"");
    EXPECT_NE(withSystem.output.find("88 entries: "), std::string::npos) << withSystem.output;
    EXPECT_EQ(withSystem.output.find("skipped, a system entry"), std::string::npos)
        << withSystem.output;

    /* a file changed, a file missing, a file made writable */
    std::string changed = folder + "\\Help\\index.html";
    ASSERT_TRUE(SetFileAttributesA(changed.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(WriteWholeFile(changed, "changed"));
    ASSERT_TRUE(SetFileAttributesA(changed.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string missing = folder + "\\" UNINSTALL_FILE_NAME;
    ASSERT_TRUE(SetFileAttributesA(missing.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(DeleteFileA(missing.c_str()));
    ASSERT_TRUE(SetFileAttributesA((folder + "\\" APPLICATION_FILE_NAME).c_str(),
                                   FILE_ATTRIBUTE_NORMAL));

    PackerResult broken = RunPacker(command);
    EXPECT_EQ(1u, broken.exitCode) << broken.output;
    for (const char *line : {"\nArbolix.exe: not read-only\r\n", "\nUninstall.exe: missing\r\n",
                             "\nHelp\\index.html: size 7, the payload's ",
                             "88 entries: 83 intact, 3 missing or different, 2 skipped"})
        EXPECT_NE(broken.output.find(line), std::string::npos) << line << "\n" << broken.output;
}

TEST_F(Release, SignedSetupInstallsAndVerifiesClean)
{
    RemoveInstallEffects(std::string());
    std::string setup = WindowsPath(ARBOLIX_SIGNED_SETUP_EXE);
    ASSERT_TRUE(PathExists(setup));
    std::string folder = Folder("signed");
    InstallAsUser(run, setup, folder);
    if (HasFatalFailure())
        return;
    PackerResult verified = RunPacker("verify \"" + setup + "\" \"" + folder + "\"");
    EXPECT_EQ(0u, verified.exitCode) << verified.output;
    /* the signed programs of the payload are what was installed */
    EXPECT_EQ(ReadWholeFile(folder + "\\" APPLICATION_FILE_NAME),
              ReadWholeFile(WindowsPath(ARBOLIX_SIGNED_APP_EXE)));
}

/*
 * The walkthrough's check of an install (docs/packer.md) as written there: an install into
 * the default folder, C:\Program Files (x86)\Arbolix for the 32-bit setup on a 64-bit system,
 * then `packer.exe verify ArbolixSetup.exe "C:\Program Files (x86)\Arbolix"` in the setup's
 * folder.
 */
TEST_F(Release, VerifyTheDefaultFolderAsTheWalkthroughShows)
{
    std::string folder = ExpectedDefaultFolder();
#if defined(__i386__)
    BOOL wow64 = FALSE;
    if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
        ASSERT_EQ("C:\\Program Files (x86)\\Arbolix", folder);
    }
#endif
    RemoveInstallEffects(folder);
    InstallAsUser(run, SetupProgramPath(), folder);
    if (HasFatalFailure()) {
        RemoveInstallEffects(folder);
        return;
    }
    std::string setup = SetupProgramPath();
    std::string setupFolder = setup.substr(0, setup.find_last_of('\\'));
    ASSERT_EQ(setup.substr(setupFolder.size() + 1), SETUP_FILE_NAME);
    PackerResult verified =
        RunPacker("verify " SETUP_FILE_NAME " \"" + folder + "\"", setupFolder.c_str());
    EXPECT_EQ(0u, verified.exitCode) << verified.output;
    EXPECT_NE(verified.output.find("88 entries: 86 intact, 0 missing or different, 2 skipped"),
              std::string::npos)
        << verified.output;
    RemoveInstallEffects(folder);
}

} // namespace
