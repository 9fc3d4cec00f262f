/* Files, folders and registry of the test prefix, for the end-to-end cases. */
#include <windows.h>
#include <tlhelp32.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include "core/identity.h"
#include "resources/resource.h"
#include "tests/e2e/robot.h"
#include "tests/support/arbolixmanifest.h"
#include "tools/packer/peimage.h"

std::string SourcePath(const char *relative)
{
    return WindowsPath(std::string(ARBOLIX_SOURCE_DIR) + "/" + relative);
}

std::string PlantedDllPath()
{
    return WindowsPath(ARBOLIX_PLANTED_DLL);
}

// An unreadable manifest gives an empty list and its error text is dropped, so a caller that needs
// files must check for an empty result itself.
std::vector<PayloadFile> ArbolixPayload()
{
    std::vector<PayloadFile> files;
    std::string folder = ArbolixManifestFolder();
    std::vector<ManifestEntry> entries;
    std::string error;
    if (!ReadArbolixManifest(entries, error))
        return files;
    for (const ManifestEntry &entry : entries) {
        PayloadFile file;
        file.flags = entry.record.flags;
        file.name = entry.name;
        // Only a source without a drive letter gets the manifest's folder in front: "C:/a/b" stays
        // as it is, "a/b" becomes folder + "\a/b". An empty source stays empty, and a source of
        // one character is no problem because index 1 is then the terminating null. The slashes
        // are turned afterwards, so that the joined path is covered too.
        file.source = entry.source;
        /* a source of the manifest's own is beside it */
        if (!file.source.empty() && file.source[1] != ':')
            file.source = folder + "\\" + entry.source;
        for (char &c : file.source)
            if (c == '/')
                c = '\\';
        file.time.dwLowDateTime = entry.record.lastWriteTime.low;
        file.time.dwHighDateTime = entry.record.lastWriteTime.high;
        files.push_back(file);
    }
    return files;
}

std::string ExpectedDefaultFolder()
{
    std::string path = ReadRegistryString(
        HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
    // The empty check must come before back() below, which needs at least one character. The value
    // may or may not end in a backslash: "D:\Apps" gains one and "D:\" keeps its own, so the
    // product's folder name follows exactly one.
    if (path == MISSING || path.empty())
        path = "C:\\Program Files";
    if (path.back() != '\\')
        path += '\\';
    return path + PRODUCT_FOLDER_NAME;
}

/* An entry for the test payload, with the times of a given day. */
PackEntry Entry(uint32_t flags, const std::string &name, const std::string &data,
                unsigned long long version)
{
    PackEntry entry;
    entry.record = EntryRecord();
    entry.record.flags = flags;
    entry.record.attributes = FILE_ATTRIBUTE_ARCHIVE;
    /* 2003-04-05, about noon, UTC */
    entry.record.creationTime = ArchiveTime{0x4AE58000u, 0x01C2FB8Au};
    entry.record.lastAccessTime = entry.record.creationTime;
    entry.record.lastWriteTime = entry.record.creationTime;
    // The high half goes to versionMS and the low half to versionLS: 0x0001000200030004 gives
    // 0x00010002 and 0x00030004.
    entry.record.versionMS = (uint32_t)(version >> 32);
    entry.record.versionLS = (uint32_t)version;
    entry.name = name;
    entry.data.assign(data.begin(), data.end());
    return entry;
}

/* True when the program at path carries a setup check. */
static bool HasSetupCheck(const std::string &path)
{
    // Mapped as data, the program's resources can be searched without running any of its code. A
    // file that cannot be mapped counts as having no check.
    HMODULE module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    bool found = module && FindResourceA(module, SETUP_CHECK_RESOURCE_NAME, PAYLOAD_RESOURCE_TYPE);
    if (module)
        FreeLibrary(module);
    return found;
}

/* Puts archive into the program at path as its payload resource, and a place for the setup
   check beside it when placed. */
static bool PutPayload(const std::string &path, const std::vector<unsigned char> &archive,
                       bool placed)
{
    const WORD language = PAYLOAD_RESOURCE_LANGUAGE;
    unsigned char check[SETUP_CHECK_SIZE] = {0};
    // FALSE keeps the resources already in the program. EmbedPayloadChecked relies on this: its
    // second PutPayload replaces the payload and leaves the sealed check where it is.
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    if (!update)
        return false;
    BOOL put = UpdateResourceA(update, PAYLOAD_RESOURCE_TYPE, PAYLOAD_RESOURCE_NAME, language,
                               (void *)archive.data(), (DWORD)archive.size());
    if (put && placed)
        put = UpdateResourceA(update, PAYLOAD_RESOURCE_TYPE, SETUP_CHECK_RESOURCE_NAME, language,
                              check, SETUP_CHECK_SIZE);
    // After a failed put the update is discarded, and discarding can itself succeed; the "&& put"
    // keeps that from being returned as success.
    return EndUpdateResourceA(update, !put) && put;
}

// SealSetupImage works on the bytes in memory and returns an empty string on success; on any other
// result the program on disk is left as it was.
bool SealSetup(const std::string &path)
{
    std::string file = ReadWholeFile(path);
    std::vector<unsigned char> bytes(file.begin(), file.end());
    if (!SealSetupImage(bytes).empty())
        return false;
    return WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

// A null checkedArchive makes a setup without a check. The address of archive itself makes a setup
// sealed for what it carries. Any other vector is sealed first and then has its payload exchanged
// for archive. Addresses are compared, not contents, so an equal copy still takes the last way.
bool EmbedPayloadChecked(const std::string &path, const std::vector<unsigned char> &archive,
                         const std::vector<unsigned char> *checkedArchive)
{
    /* Wine 8 keeps a resource that UpdateResourceA is told to remove: a setup without a
       check is made from the stub, which has none */
    if (!checkedArchive)
        return !HasSetupCheck(path) && PutPayload(path, archive, false);
    if (!PutPayload(path, *checkedArchive, true) || !SealSetup(path))
        return false;
    /* the damage after the build: the check stays the one sealed for checkedArchive */
    return &archive == checkedArchive || PutPayload(path, archive, false);
}

bool EmbedPayload(const std::string &path, const std::vector<unsigned char> &archive)
{
    return EmbedPayloadChecked(path, archive, &archive);
}

// The folder question has no rule here; InstallAsUser, which installs into a folder of its own,
// answers it with Yes in its own list.
std::vector<BoxRule> CompletionRules()
{
    return {{PatternOf(INSTALL_COMPLETE_NOTICE), IDOK},
            {PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO}};
}

std::vector<BoxRule> FailureNoticeRules()
{
    return {{PatternOf(DAMAGED_PAYLOAD_NOTICE), IDOK},
            {PatternOf(NOT_EXPANDED_NOTICE), IDOK},
            {PatternOf(SHORTCUT_FAILED_NOTICE), IDOK}};
}

bool FolderExists(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so the directory bit alone would report a missing
    // path as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the former value, or 0 when there was none, and takes 0 to mean "delete the value". The
// result can therefore be handed back to restore the setting: with no value present,
// SetLogPixels(120) returns 0 and SetLogPixels(0) deletes it again.
DWORD SetLogPixels(DWORD dpi)
{
    static const char key[] = "Control Panel\\Desktop";
    DWORD previous = 0;
    DWORD size = sizeof previous;
    if (RegGetValueA(HKEY_CURRENT_USER, key, "LogPixels", RRF_RT_REG_DWORD, NULL, &previous,
                     &size) != ERROR_SUCCESS)
        previous = 0;
    HKEY opened;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_SET_VALUE, NULL, &opened,
                        NULL) != ERROR_SUCCESS)
        return previous;
    if (dpi)
        RegSetValueExA(opened, "LogPixels", 0, REG_DWORD, (const BYTE *)&dpi, sizeof dpi);
    else
        RegDeleteValueA(opened, "LogPixels");
    RegCloseKey(opened);
    return previous;
}

// An empty installFolder skips the file removal and clears only registry and shortcuts. Otherwise
// it tries for about five seconds (50 times 100 ms) and then goes on without reporting a folder
// that is left. Results of the deletions are ignored, since a key or link may well be absent.
void RemoveInstallEffects(const std::string &installFolder)
{
    /* a program the run started may still be ending, its files in use for a moment */
    for (int i = 0; i < 50 && !installFolder.empty(); i++) {
        RemoveTree(installFolder);
        if (GetFileAttributesA(installFolder.c_str()) == INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(100);
    }
    RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                  UNINSTALL_KEY);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, DOCUMENT_EXTENSION_KEY);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, DOCUMENT_TYPE_KEY);
    RegDeleteTreeA(HKEY_CURRENT_USER, FIRST_RUN_KEY);
    static const int folders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY,
                                  CSIDL_PROGRAMS, CSIDL_DESKTOPDIRECTORY};
    for (int csidl : folders) {
        std::string folder = FolderOf(csidl);
        if (folder.empty())
            continue;
        std::string link = folder + "\\" SHORTCUT_FILE_NAME;
        // DeleteFileA refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesA(link.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(link.c_str());
    }
}

void RobotCase::TearDown()
{
    // The setup is stopped before its folders are removed, as a running one could hold files in
    // them or write them again.
    StopSetup(run);
    for (const std::string &folder : folders)
        RemoveInstallEffects(folder);
    // Clears registry and shortcuts even for a case that listed no folder.
    RemoveInstallEffects(std::string());
}

// Noting the path here is what makes TearDown remove it. The folder is not made: cases that need
// it call CreateDirectoryA, others expect it to be absent.
std::string RobotCase::Folder(const char *tag)
{
    folders.push_back(NewTestFolder(tag));
    return folders.back();
}

// Looks for the application by file name, ignoring case, so any process of that name keeps it
// waiting. It gives up with false after 200 looks 50 ms apart, about ten seconds.
bool WaitForApplicationToEnd()
{
    for (int attempt = 0; attempt < 200; attempt++) {
        bool running = false;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot != INVALID_HANDLE_VALUE) {
            PROCESSENTRY32 entry;
            // Process32First fails unless dwSize is set beforehand.
            entry.dwSize = sizeof entry;
            for (BOOL more = Process32First(snapshot, &entry); more;
                 more = Process32Next(snapshot, &entry))
                if (lstrcmpiA(entry.szExeFile, APPLICATION_FILE_NAME) == 0)
                    running = true;
            CloseHandle(snapshot);
        }
        if (!running)
            return true;
        Sleep(50);
    }
    return false;
}

// Returns void because the ASSERT macros need it; callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop when it fails.
void InstallAsUser(SetupRun &run, const std::string &program, const std::string &folder)
{
    // A fresh run drops boxes recorded earlier, so the last box checked below belongs to this
    // install.
    run = SetupRun{};
    run.rules = {{PatternOf(CREATE_FOLDER_QUESTION), IDYES},
                 {PatternOf(INSTALL_COMPLETE_NOTICE), IDOK},
                 {PatternOf(RUNTIME_DOWNLOAD_QUESTION), IDNO}};
    ASSERT_TRUE(StartSetup(run, program));
    SetControlText(run, IDC_FOLDER, folder);
    PressButton(run, IDOK);
    // A value no success would give, so an exit code that was never filled in cannot pass for 0.
    DWORD code = 12345;
    ASSERT_TRUE(WaitForExit(run, &code)) << "the setup did not end";
    EXPECT_EQ(0u, code);
    StopSetup(run);
    ASSERT_TRUE(MatchesPattern(PatternOf(INSTALL_COMPLETE_NOTICE),
                               run.boxes.empty() ? "" : run.boxes.back().text));
    ASSERT_TRUE(WaitForApplicationToEnd());
}
