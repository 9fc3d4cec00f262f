/* The folders that other programs share, which never hold an install of their own. */
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/shell.h"

namespace {

std::string Special(int csidl)
{
    char path[MAX_PATH] = "";
    return SHGetFolderPathA(NULL, csidl, NULL, SHGFP_TYPE_CURRENT, path) == S_OK ? path : "";
}

std::string ShortForm(const std::string &path)
{
    char shortPath[MAX_PATH] = "";
    DWORD length = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
    return length && length < MAX_PATH ? shortPath : "";
}

/*
 * Roots, the Windows and system folders, Program Files in each view this machine has, the
 * profiles' folder and the user's profile are shared, in any spelling; the folders below them
 * and folders elsewhere are not.
 */
TEST(SharedFolder, RootsAndTheFoldersEveryProgramSharesOnly)
{
    char windows[MAX_PATH], system[MAX_PATH], wow64[MAX_PATH] = "";
    ASSERT_TRUE(GetWindowsDirectoryA(windows, MAX_PATH));
    ASSERT_TRUE(GetSystemDirectoryA(system, MAX_PATH));
    GetSystemWow64DirectoryA(wow64, MAX_PATH);
    const std::string profile = Special(CSIDL_PROFILE);
    const std::string programFiles = Special(CSIDL_PROGRAM_FILES);
    ASSERT_FALSE(profile.empty());
    ASSERT_FALSE(programFiles.empty());
    const std::string profiles = profile.substr(0, profile.rfind('\\'));
    std::string drive = std::string(windows, 2);
    std::vector<std::pair<std::string, int>> cases = {
        {drive + "\\", 1},
        {drive, 1},
        {"\\\\server\\share", 1},
        {"\\\\server\\share\\", 1},
        {windows, 1},
        {std::string(windows) + "\\", 1},
        {system, 1},
        {programFiles, 1},
        {programFiles + "\\", 1},
        {profiles, 1},
        {profile, 1},
        {drive + "\\Program Files", 1},
        {drive + "\\WINDOWS\\system32", 1},
        {drive + "\\Program Files\\Arbolix", 0},
        {programFiles + "\\Arbolix", 0},
        {std::string(windows) + "\\Temp", 0},
        {profiles + "\\Public", 0},
        {profile + "\\Documents", 0},
        {drive + "\\Arbolix", 0},
        {"\\\\server\\share\\Arbolix", 0},
        {"Q:\\Data\\Arbolix", 0},
    };
    if (wow64[0])
        cases.push_back({wow64, 1});
    /* a 32-bit program on 64-bit Windows: both views of Program Files */
    if (programFiles != drive + "\\Program Files")
        cases.push_back({drive + "\\Program Files (x86)", 1});
    std::string shortProgramFiles = ShortForm(programFiles);
    if (!shortProgramFiles.empty() && shortProgramFiles != programFiles)
        cases.push_back({shortProgramFiles, 1});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(IsSharedFolder(c.first.c_str()), c.second);
    }
}

} // namespace
