/*
 * The real Uninstall.exe, run under Wine from prepared install folders, its boxes answered by
 * the robot; effects read back from disk and from the registry of the test prefix.
 */
#include <string.h>

#include <shlobj.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"
#include "tests/uninstall/robot.h"

namespace {

const char QUESTION[] = REMOVE_QUESTION;
const std::string DONE = Shown(REMOVED_NOTICE, "");
/* the list of what stays follows */
const std::string NOT_REMOVED = Shown(PARTLY_REMOVED_NOTICE, "", "", "");

/* A test's own folder: the install folder Arbolix in it and a folder Outside beside that. */
struct Layout {
    std::string root;
    std::string folder;
    std::string outside;
};

Layout MakeLayout(const char *folderName = "Arbolix")
{
    Layout layout;
    layout.root = MakeTempFolder("uninstall");
    layout.folder = layout.root + "\\" + folderName;
    layout.outside = layout.root + "\\Outside";
    CreateDirectoryA(layout.folder.c_str(), NULL);
    CreateDirectoryA(layout.outside.c_str(), NULL);
    return layout;
}

/* text with {F} filled with the install folder and {O} with the folder beside it. */
std::string Filled(const std::string &text, const Layout &layout)
{
    return ::Filled(::Filled(text, "{F}", layout.folder), "{O}", layout.outside);
}

void MakeFolders(const std::string &path)
{
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryA(path.substr(0, at).c_str(), NULL);
    CreateDirectoryA(path.c_str(), NULL);
}

/* A file with its own name as content, and its folders; a path ending in \ is a folder. */
void PutPath(const std::string &path, bool readOnly)
{
    if (!path.empty() && path.back() == '\\') {
        MakeFolders(path.substr(0, path.size() - 1));
        return;
    }
    MakeFolders(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(WriteWholeFile(path, path)) << path;
    if (readOnly)
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

/* The built program as the setup leaves it in the install folder: read-only. */
void PutProgram(const Layout &layout)
{
    std::string program = layout.folder + "\\" UNINSTALL_FILE_NAME;
    ASSERT_TRUE(CopyFileA(WindowsPath(ARBOLIX_UNINSTALL_EXE).c_str(), program.c_str(), FALSE))
        << WindowsPath(ARBOLIX_UNINSTALL_EXE);
    SetFileAttributesA(program.c_str(), FILE_ATTRIBUTE_READONLY);
}

std::string ProgramCommand(const Layout &layout)
{
    return UninstallCommand(layout.folder);
}

void PutLog(const Layout &layout, const std::string &bytes)
{
    ASSERT_TRUE(WriteWholeFile(layout.folder + "\\" LOG_FILE_NAME, Filled(bytes, layout)));
}

/* data with its terminator as a value of type. */
void SetMachineValue(const char *key, const char *name, DWORD type, const std::string &data)
{
    HKEY opened;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_SET_VALUE, NULL,
                              &opened, NULL),
              ERROR_SUCCESS);
    RegSetValueExA(opened, name, 0, type, (const BYTE *)data.c_str(),
                   (DWORD)data.size() + 1);
    RegCloseKey(opened);
}

void SetMachineString(const char *key, const char *name, const std::string &data)
{
    SetMachineValue(key, name, REG_SZ, data);
}

void DeleteMachineKey(const char *key)
{
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, key);
}

/* "C:\...\Arbolix.exe" in quotes with text after it, as the setup registers it. */
std::string ApplicationCommand(const Layout &layout, const char *text)
{
    return "\"" + layout.folder + "\\" APPLICATION_FILE_NAME "\"" + text;
}

/* The document type as the setup registers it for the install in layout. */
void RegisterDocumentType(const Layout &layout)
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, DOCUMENT_TYPE_KEY);
    DeleteMachineKey(DOCUMENT_TYPE_KEY);
    SetMachineString(DOCUMENT_TYPE_KEY, NULL, DOCUMENT_TYPE_DISPLAY_NAME);
    SetMachineString(DOCUMENT_ICON_KEY, NULL, ApplicationCommand(layout, ",0"));
    SetMachineString(DOCUMENT_OPEN_COMMAND_KEY, NULL, ApplicationCommand(layout, " \"%1\""));
}

/* The registration as the setup writes it. */
void Register(const Layout &layout)
{
    DeleteMachineKey(DOCUMENT_EXTENSION_KEY);
    SetMachineString(UNINSTALL_KEY, UNINSTALL_COMMAND_VALUE, ProgramCommand(layout));
    SetMachineString(UNINSTALL_KEY, DISPLAY_NAME_VALUE, DISPLAY_NAME);
    SetMachineString(UNINSTALL_KEY, DISPLAY_VERSION_VALUE, PRODUCT_VERSION);
    SetMachineString(UNINSTALL_KEY, PUBLISHER_VALUE, PUBLISHER_NAME);
    SetMachineString(UNINSTALL_KEY, DISPLAY_ICON_VALUE, ApplicationCommand(layout, ",0"));
    SetMachineString(UNINSTALL_KEY, INSTALL_LOCATION_VALUE, layout.folder);
    const char *numbers[] = {ESTIMATED_SIZE_VALUE, NO_MODIFY_VALUE, NO_REPAIR_VALUE};
    for (const char *name : numbers) {
        HKEY opened;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, NULL, 0, KEY_SET_VALUE,
                                  NULL, &opened, NULL),
                  ERROR_SUCCESS);
        const DWORD one = 1;
        RegSetValueExA(opened, name, 0, REG_DWORD, (const BYTE *)&one, sizeof one);
        RegCloseKey(opened);
    }
    SetMachineString(DOCUMENT_EXTENSION_KEY, NULL, DOCUMENT_TYPE_NAME);
    RegisterDocumentType(layout);
}

/* A fresh install as the setup leaves it: read-only files, a log with CR LF line ends. */
const char FRESH_LOG[] = "d{F}\r\n"
                         "d{F}\\Help\r\n"
                         "d{F}\\Help\\faq\r\n"
                         "f{F}\\Arbolix.exe\r\n"
                         "f{F}\\Uninstall.exe\r\n"
                         "f{F}\\Help\\index.html\r\n"
                         "f{F}\\Help\\faq\\q.html\r\n";
const char *const FRESH_FILES[] = {"{F}\\Arbolix.exe", "{F}\\Help\\index.html",
                                   "{F}\\Help\\faq\\q.html"};

/* An install as the setup leaves it: its read-only files, the program, the log, registered. */
template <size_t count>
void PutInstall(const Layout &layout, const char *log, const char *const (&files)[count])
{
    for (const char *file : files)
        PutPath(Filled(file, layout), true);
    PutProgram(layout);
    PutLog(layout, log);
    Register(layout);
}

void PutFreshInstall(const Layout &layout)
{
    PutInstall(layout, FRESH_LOG, FRESH_FILES);
}

/* Files and folders the user added, and what is left of the root afterwards. */
struct KeepCase {
    const char *name;
    std::vector<const char *> added;
    std::vector<const char *> left; /* below the root, sorted as the walk gives them */
};

/*
 * A case of the uninstaller: its folders, the registration of Arbolix, the first-run record
 * and the paths it names are removed afterwards, and the handles it holds closed, whatever
 * the case's assertions found.
 */
class Uninstall : public testing::Test {
protected:
    std::vector<std::string> removeAfter;
    std::vector<HANDLE> held;

    /* A layout of the case's own (MakeLayout), removed afterwards. */
    Layout NewLayout(const char *folderName = "Arbolix")
    {
        Layout layout = MakeLayout(folderName);
        removeAfter.push_back(layout.root);
        return layout;
    }

    /* path opened for reading with the given sharing, held until CloseHeld. */
    HANDLE Hold(const std::string &path, DWORD share, DWORD flags)
    {
        held.push_back(CreateFileA(path.c_str(), GENERIC_READ, share, NULL, OPEN_EXISTING,
                                   flags, NULL));
        return held.back();
    }

    void CloseHeld()
    {
        for (HANDLE handle : held)
            if (handle != INVALID_HANDLE_VALUE)
                CloseHandle(handle);
        held.clear();
    }

    void TearDown() override
    {
        CloseHeld();
        for (const std::string &path : removeAfter)
            RemoveTree(path);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, DOCUMENT_EXTENSION_KEY);
        RegDeleteTreeA(HKEY_CURRENT_USER, FIRST_RUN_KEY);
    }

    void ExpectKeepCase(const KeepCase &c, void (*putInstall)(const Layout &));
};

/* Setting up what the uninstaller meets. */
class UninstallPreconditions : public Uninstall {};

void ExpectQuestionThenMessage(const UninstallRun &run, const std::string &closing)
{
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.boxes.size(), 2u);
    EXPECT_EQ(run.boxes[0].text, QUESTION);
    EXPECT_TRUE(run.boxes[0].yesNo);
    EXPECT_EQ(run.boxes[1].text, closing);
    EXPECT_TRUE(run.boxes[1].okOnly);
    EXPECT_TRUE(run.exited);
    EXPECT_FALSE(run.copyLeft);
}

TEST_F(UninstallPreconditions, ReadOnlyFilesResistDeletion)
{
    /* the uninstaller's clearing of read-only is only tested when the system enforces it */
    Layout layout = NewLayout();
    std::string file = layout.folder + "\\ro.txt";
    PutPath(file, true);
    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_TRUE(PathExists(file));
}

const KeepCase keepCases[] = {
    {"nothing added", {}, {"Outside\\"}},
    {"a file in the install folder", {"{F}\\notes.txt"}, {"Arbolix\\", "Arbolix\\notes.txt",
                                                           "Outside\\"}},
    {"a file in a recorded folder",
     {"{F}\\Help\\mine.txt"},
     {"Arbolix\\", "Arbolix\\Help\\", "Arbolix\\Help\\mine.txt", "Outside\\"}},
    {"a folder of the user's own",
     {"{F}\\Mine\\Deep\\x.txt", "{F}\\Empty\\"},
     {"Arbolix\\", "Arbolix\\Empty\\", "Arbolix\\Mine\\", "Arbolix\\Mine\\Deep\\",
      "Arbolix\\Mine\\Deep\\x.txt", "Outside\\"}},
    {"a file in the deepest recorded folder",
     {"{F}\\Help\\faq\\mine.txt"},
     {"Arbolix\\", "Arbolix\\Help\\", "Arbolix\\Help\\faq\\", "Arbolix\\Help\\faq\\mine.txt",
      "Outside\\"}},
};

/*
 * Uninstalls the install that putInstall leaves, with the case's paths added: what is left is
 * the case's, the user's files are unchanged, and the closing message reports nothing, since
 * a folder kept for the user's files is not one that could not be removed.
 */
void Uninstall::ExpectKeepCase(const KeepCase &c, void (*putInstall)(const Layout &))
{
    SCOPED_TRACE(c.name);
    Layout layout = NewLayout();
    putInstall(layout);
    for (const char *added : c.added)
        PutPath(Filled(added, layout), false);

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, DONE);
    std::vector<std::string> left(c.left.begin(), c.left.end());
    EXPECT_EQ(TreeNames(layout.root), left);
    for (const char *added : c.added) {
        std::string path = Filled(added, layout);
        if (path.back() != '\\') {
            EXPECT_EQ(ReadWholeFile(path), path);
        }
    }
    EXPECT_EQ(MachineKeysOf(ReadRegistration()), "");
}

TEST_F(Uninstall, YesRemovesWhatWasInstalledAndKeepsWhatTheUserAdded)
{
    for (const KeepCase &c : keepCases)
        ExpectKeepCase(c, PutFreshInstall);
}

/*
 * A log as the setup writes it for a payload whose first file in Help is Help\topics\intro.html
 * and whose Docs\a\b\c.txt makes three folders at once: only the deepest folder of each path
 * has a line of its own.
 */
const char NESTED_LOG[] = "d{F}\r\n"
                          "f{F}\\Uninstall.exe\r\n"
                          "d{F}\\Help\\topics\r\n"
                          "f{F}\\Help\\topics\\intro.html\r\n"
                          "f{F}\\Help\\index.html\r\n"
                          "d{F}\\Docs\\a\\b\r\n"
                          "f{F}\\Docs\\a\\b\\c.txt\r\n";
const char *const NESTED_FILES[] = {"{F}\\Help\\topics\\intro.html", "{F}\\Help\\index.html",
                                    "{F}\\Docs\\a\\b\\c.txt"};

const KeepCase nestedCases[] = {
    {"nothing added", {}, {"Outside\\"}},
    {"a file of the user's in a folder that no line names",
     {"{F}\\Help\\mine.txt"},
     {"Arbolix\\", "Arbolix\\Help\\", "Arbolix\\Help\\mine.txt", "Outside\\"}},
    {"empty folders of the user's own, beside and below",
     {"{F}\\Empty\\", "{F}\\Docs\\a\\Mine\\"},
     {"Arbolix\\", "Arbolix\\Docs\\", "Arbolix\\Docs\\a\\", "Arbolix\\Docs\\a\\Mine\\",
      "Arbolix\\Empty\\", "Outside\\"}},
};

void PutNestedInstall(const Layout &layout)
{
    PutInstall(layout, NESTED_LOG, NESTED_FILES);
}

TEST_F(Uninstall, FoldersOnTheWayToLoggedPathsGoOnceEmpty)
{
    for (const KeepCase &c : nestedCases)
        ExpectKeepCase(c, PutNestedInstall);
}

TEST_F(Uninstall, EmptyFolderOnTheWayThatCannotGoIsReported)
{
    Layout layout = NewLayout();
    PutNestedInstall(layout);
    /* Help has no line of its own; held open without delete sharing it cannot be removed */
    std::string help = layout.folder + "\\Help";
    ASSERT_NE(Hold(help, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_BACKUP_SEMANTICS),
              INVALID_HANDLE_VALUE);

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    CloseHeld();
    ExpectQuestionThenMessage(run, NOT_REMOVED + help + "\n");
    std::vector<std::string> left = {"Help\\"};
    EXPECT_EQ(TreeNames(layout.folder), left);
    EXPECT_FALSE(ReadRegistration().uninstallKey);
}

/* The registered command as the list of programs may hold it. */
struct CommandCase {
    const char *name;
    const char *folderName;
    bool quoted;
    bool shortNames; /* the path in short (8.3) names */
    bool shortLog;   /* the log in short names too, as when the user typed them */
};

const CommandCase commandCases[] = {
    {"quoted path", "Arbolix", true, false, false},
    {"quoted path with blanks", "Arbolix Program Folder", true, false, false},
    {"unquoted path with blanks", "Arbolix Program Folder", false, false, false},
    {"quoted path in short names", "Arbolix Program Folder", true, true, false},
    {"path and log in short names", "Arbolix Program Folder", true, true, true},
};

TEST_F(Uninstall, StartsFromEveryFormOfTheRegisteredCommand)
{
    for (const CommandCase &c : commandCases) {
        SCOPED_TRACE(c.name);
        Layout layout = NewLayout(c.folderName);
        PutFreshInstall(layout);
        std::string program = layout.folder + "\\" UNINSTALL_FILE_NAME;
        char shortFolder[MAX_PATH];
        DWORD length = GetShortPathNameA(layout.folder.c_str(), shortFolder, sizeof shortFolder);
        ASSERT_TRUE(length > 0 && length < sizeof shortFolder);
        if (c.shortNames || c.shortLog) {
            ASSERT_NE(layout.folder, shortFolder);
        }
        if (c.shortNames)
            program = std::string(shortFolder) + "\\" UNINSTALL_FILE_NAME;
        if (c.shortLog) {
            Layout spelled = layout;
            spelled.folder = shortFolder;
            PutLog(spelled, FRESH_LOG);
        }
        UninstallRun run = RunUninstaller(c.quoted ? "\"" + program + "\"" : program, IDYES);
        ExpectQuestionThenMessage(run, DONE);
        std::vector<std::string> left = {"Outside\\"};
        EXPECT_EQ(TreeNames(layout.root), left);
        EXPECT_FALSE(ReadRegistration().uninstallKey);
    }
}

TEST_F(Uninstall, WithoutATemporaryCopyItRemovesAllButItself)
{
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES, true);
    ExpectQuestionThenMessage(run, NOT_REMOVED + layout.folder + "\\Uninstall.exe\n");
    std::vector<std::string> left = {"Uninstall.exe"};
    EXPECT_EQ(TreeNames(layout.folder), left);
    EXPECT_EQ(MachineKeysOf(ReadRegistration()), "");
}

/*
 * A DLL planted beside Uninstall.exe, under the name of one that the system loads while the
 * program runs (uxtheme.dll, for the message boxes), is never loaded. Wine prefers its own
 * copy, and a Wine program cannot change that for the programs it starts (WINEDLLOVERRIDES
 * set in its environment has no effect on them): the case runs on its own, with "n,b" in the
 * environment that Wine starts with (tests/uninstall/CMakeLists.txt), and is skipped without.
 * version.dll is not planted: Wine's own user32.dll imports it, so Wine loads it beside the
 * program before any of the program's code runs; Windows' user32.dll, a known DLL that the
 * system takes from its own directory, has no such import.
 */
class UninstallPlanted : public Uninstall {};

TEST_F(UninstallPlanted, DllsBesideItAreNeverLoaded)
{
    static const char *const planted[] = {"uxtheme.dll"};
    if (!WineSearchesForUxtheme())
        GTEST_SKIP() << "Wine would load its own copy whatever is planted";
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    for (const char *name : planted)
        ASSERT_TRUE(CopyFileA(WindowsPath(ARBOLIX_PLANTED_DLL).c_str(),
                              (layout.folder + "\\" + name).c_str(), FALSE));
    ASSERT_TRUE(PlantedMarkerWorks(WindowsPath(ARBOLIX_PLANTED_DLL),
                                   layout.root + "\\control.dll"));
    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, DONE);
    for (const char *name : planted) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(PathExists(layout.folder + "\\" + name + ".loaded"));
        EXPECT_TRUE(PathExists(layout.folder + "\\" + name));
    }
}

TEST_F(Uninstall, NoChangesNothing)
{
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    PutPath(layout.folder + "\\notes.txt", false);
    std::map<std::string, TreeEntry> before = ListTree(layout.root);

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDNO);
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, QUESTION);
    EXPECT_TRUE(run.boxes[0].yesNo);
    EXPECT_TRUE(run.exited);
    EXPECT_FALSE(run.copyLeft);

    EXPECT_EQ(ListTree(layout.root), before);
    const Registration kept = ReadRegistration();
    EXPECT_EQ(kept.uninstallCommand, ProgramCommand(layout));
    EXPECT_EQ(kept.displayName, DISPLAY_NAME);
    EXPECT_EQ(kept.documentType, DOCUMENT_TYPE_NAME);
}

/* What ".abx" holds before the run, and what must be left of it. */
struct ExtensionCase {
    const char *name;
    const char *type;       /* the default value, nullptr for none */
    const char *otherValue; /* another value in the key, nullptr for none */
    bool keyLeft;
    const char *typeLeft;
    DWORD valueType = REG_SZ; /* the default value's */
};

const ExtensionCase extensionCases[] = {
    {"our type, nothing else", DOCUMENT_TYPE_NAME, nullptr, false, MISSING},
    {"another program's type", "Other.Document", nullptr, true, "Other.Document"},
    {"our type beside another value", DOCUMENT_TYPE_NAME, "text/x-abx", true, MISSING},
    {"another type beside another value", "Other.Document", "text/x-abx", true,
     "Other.Document"},
    {"no key", nullptr, nullptr, false, MISSING},
    /* only a REG_SZ default value names our type */
    {"our type as expandable text", DOCUMENT_TYPE_NAME, nullptr, true, "<type 2>",
     REG_EXPAND_SZ},
    {"our type as bytes", DOCUMENT_TYPE_NAME, nullptr, true, "<type 3>", REG_BINARY},
};

TEST_F(Uninstall, ExtensionOnlyWhileItNamesOurType)
{
    for (const ExtensionCase &c : extensionCases) {
        SCOPED_TRACE(c.name);
        Layout layout = NewLayout();
        PutFreshInstall(layout);
        DeleteMachineKey(DOCUMENT_EXTENSION_KEY);
        if (c.type)
            SetMachineValue(DOCUMENT_EXTENSION_KEY, NULL, c.valueType, c.type);
        if (c.otherValue)
            SetMachineString(DOCUMENT_EXTENSION_KEY, "Content Type", c.otherValue);

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        ExpectQuestionThenMessage(run, DONE);
        const Registration left = ReadRegistration();
        EXPECT_EQ(left.extensionKey, c.keyLeft);
        EXPECT_EQ(left.documentType, c.typeLeft);
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, DOCUMENT_EXTENSION_KEY, "Content Type"),
                  c.otherValue ? c.otherValue : MISSING);
        EXPECT_FALSE(left.uninstallKey);
    }
}

/* What another program did to the document type after the install, and what must be left. */
struct DocumentTypeCase {
    const char *name;
    const char *subKey;   /* a key changed or added, below the type's key */
    const char *valueName;
    const char *data;     /* "{F}" stands for the install folder */
    std::vector<const char *> keysLeft; /* below HKEY_LOCAL_MACHINE */
};

const DocumentTypeCase documentTypeCases[] = {
    {"nothing", nullptr, nullptr, nullptr, {}},
    {"the folder spelled in upper case", "\\shell\\open\\command", nullptr,
     "\"{F}\\ARBOLIX.EXE\" \"%1\"", {}},
    {"open command of another program", "\\shell\\open\\command", nullptr,
     "\"C:\\Other\\Other.exe\" \"%1\"",
     {DOCUMENT_TYPE_KEY, DOCUMENT_OPEN_COMMAND_KEY}},
    {"an open command of an install elsewhere", "\\shell\\open\\command", nullptr,
     "\"{F}2\\Arbolix.exe\" \"%1\"", {DOCUMENT_TYPE_KEY, DOCUMENT_OPEN_COMMAND_KEY}},
    {"another program's verb", "\\shell\\print\\command", nullptr,
     "\"C:\\Other\\Other.exe\" /p \"%1\"", {DOCUMENT_TYPE_KEY, DOCUMENT_SHELL_KEY}},
    {"icon of another program", "\\DefaultIcon", nullptr, "C:\\Other\\Other.exe,3",
     {DOCUMENT_TYPE_KEY, DOCUMENT_ICON_KEY}},
    {"a value beside the open command", "\\shell\\open\\command", "DelegateExecute", "",
     {DOCUMENT_TYPE_KEY, DOCUMENT_OPEN_COMMAND_KEY}},
    {"the name changed", "", nullptr, "Arbolix Drawing", {DOCUMENT_TYPE_KEY}},
};

TEST_F(Uninstall, DocumentTypeOnlyWhatIsStillOurs)
{
    const char *keys[] = {DOCUMENT_TYPE_KEY, DOCUMENT_ICON_KEY, DOCUMENT_SHELL_KEY,
                          DOCUMENT_OPEN_KEY, DOCUMENT_OPEN_COMMAND_KEY};
    for (const DocumentTypeCase &c : documentTypeCases) {
        SCOPED_TRACE(c.name);
        Layout layout = NewLayout();
        PutFreshInstall(layout);
        std::string changed;
        if (c.subKey) {
            changed = std::string(DOCUMENT_TYPE_KEY) + c.subKey;
            SetMachineString(changed.c_str(), c.valueName, Filled(c.data, layout));
        }

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        ExpectQuestionThenMessage(run, DONE);
        const Registration left = ReadRegistration();
        /* a key stays with a key kept below it */
        std::vector<std::string> keysLeft;
        for (const char *key : keys)
            if (std::find_if(c.keysLeft.begin(), c.keysLeft.end(), [&](const char *k) {
                    return strncmp(k, key, strlen(key)) == 0;
                }) != c.keysLeft.end())
                keysLeft.push_back(key);
        EXPECT_EQ(left.typeKeys, keysLeft);
        if (c.subKey && !c.keysLeft.empty()) {
            EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, changed.c_str(), c.valueName),
                      Filled(c.data, layout));
        }
        /* what is ours goes even beside what is kept */
        if (c.keysLeft.size() > 1) {
            EXPECT_EQ(left.typeDisplayName, MISSING);
        }
        if (!c.keysLeft.empty() && strcmp(c.subKey, "\\DefaultIcon") != 0) {
            EXPECT_EQ(std::find(left.typeKeys.begin(), left.typeKeys.end(), DOCUMENT_ICON_KEY),
                      left.typeKeys.end());
        }
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, DOCUMENT_TYPE_KEY);
        DeleteMachineKey(DOCUMENT_TYPE_KEY);
    }
}

/* What the application's key below HKEY_CURRENT_USER holds before, and what must be left. */
struct FirstRunCase {
    const char *name;
    bool firstRun;
    const char *otherValue;
    bool keyLeft;
};

const FirstRunCase firstRunCases[] = {
    {"the first-run record alone", true, nullptr, false},
    {"the record beside a value of the user's", true, "kept", true},
    {"a key without the record", false, "kept", true},
};

TEST_F(Uninstall, FirstRunRecordOfTheApplicationGoes)
{
    const char *key = FIRST_RUN_KEY;
    for (const FirstRunCase &c : firstRunCases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_CURRENT_USER, key);
        HKEY opened;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, NULL, 0, KEY_SET_VALUE, NULL,
                                  &opened, NULL),
                  ERROR_SUCCESS);
        const char record[] = "\"C:\\Arbolix\\Arbolix.exe\" /install";
        if (c.firstRun)
            RegSetValueExA(opened, FIRST_RUN_VALUE, 0, REG_SZ, (const BYTE *)record, sizeof record);
        if (c.otherValue)
            RegSetValueExA(opened, "Other", 0, REG_SZ, (const BYTE *)c.otherValue,
                           (DWORD)strlen(c.otherValue) + 1);
        RegCloseKey(opened);
        Layout layout = NewLayout();
        PutFreshInstall(layout);

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        ExpectQuestionThenMessage(run, DONE);
        const Registration left = ReadRegistration();
        EXPECT_EQ(left.firstRunKey, c.keyLeft);
        EXPECT_EQ(left.firstRun, MISSING);
        EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, key, "Other"),
                  c.otherValue ? c.otherValue : MISSING);
    }
}

/* A log that the setup did not write; the paths that must go and those that must stay. */
struct LogCase {
    const char *name;
    std::string log;
    std::vector<const char *> gone;
    std::vector<const char *> kept; /* a path ending in \ is a folder */
};

/* "f" and a path inside the install folder that fills a read exactly: 323 characters. */
std::string FullReadLine(const Layout &layout)
{
    std::string line = "f" + layout.folder + "\\";
    line.append(323 - line.size(), 'a');
    return line;
}

std::vector<LogCase> LogCases()
{
    return {
        {"lines outside the install folder",
         "f{O}\\victim.txt\r\nd{O}\\Empty\r\nd{O}\r\nf{F}x\\sibling.txt\r\n"
         "f{F}\\..\\Outside\\dots.txt\r\nd{F}\\..\\Outside\\DotsEmpty\r\n"
         "f{F}\\Help\\..\\..\\Outside\\deep.txt\r\nf{F}\\Arbolix.exe\r\n",
         {"{F}\\Arbolix.exe", "{F}"},
         {"{O}\\victim.txt", "{O}\\Empty\\", "{F}x\\sibling.txt", "{O}\\dots.txt",
          "{O}\\DotsEmpty\\", "{O}\\deep.txt"}},
        /* empty folders that the planted paths run through, outside the install folder */
        {"empty folders on the way to lines outside the install folder",
         "f{O}\\Way\\gone.txt\r\nf{F}x\\Way\\gone.txt\r\n"
         "f{F}\\..\\Outside\\DotsWay\\gone.txt\r\nd{F}\\Help\\..\\..\\Outside\\Deep\\Way\r\n"
         "f{F}\\Help\\Arbolix.exe\r\n",
         {"{F}\\Help\\Arbolix.exe", "{F}\\Help\\", "{F}"},
         {"{O}\\Way\\", "{F}x\\Way\\", "{O}\\DotsWay\\", "{O}\\Deep\\Way\\"}},
        {"lines of other kinds",
         "F{F}\\upper.txt\r\nx{F}\\other.txt\r\n\r\n \r\nf\r\nd\r\nD{F}\\Upper\r\n"
         "f{F}\\Arbolix.exe\r\n",
         {"{F}\\Arbolix.exe"},
         {"{F}\\upper.txt", "{F}\\other.txt", "{F}\\Upper\\"}},
        {"missing files and folders are no failure",
         "f{F}\\gone.txt\r\nd{F}\\GoneFolder\r\nf{F}\\Arbolix.exe\r\n",
         {"{F}\\Arbolix.exe", "{F}"},
         {}},
        {"bare line feeds and a last line without a line end",
         "d{F}\nd{F}\\Help\nf{F}\\Help\\a.txt\nf{F}\\Help\\b.txt\r\nf{F}\\Arbolix.exe",
         {"{F}\\Help\\a.txt", "{F}\\Help\\b.txt", "{F}\\Arbolix.exe", "{F}\\Help\\", "{F}"},
         {}},
        {"a Ctrl-Z ends the log",
         "f{F}\\Arbolix.exe\r\n\x1a"
         "f{F}\\after.txt\r\nd{F}\r\n",
         {"{F}\\Arbolix.exe"},
         {"{F}\\after.txt", "{F}\\"}},
        {"a folder line naming a file and a file line naming a folder",
         "d{F}\\file.txt\r\nf{F}\\Folder\r\nf{F}\\Arbolix.exe\r\n",
         {"{F}\\Arbolix.exe"},
         {"{F}\\file.txt", "{F}\\Folder\\"}},
    };
}

TEST_F(Uninstall, DamagedOrPlantedLogRemovesNothingOutside)
{
    for (const LogCase &c : LogCases()) {
        SCOPED_TRACE(c.name);
        Layout layout = NewLayout();
        for (const char *path : c.gone)
            if (strcmp(path, "{F}") != 0)
                PutPath(Filled(path, layout), true);
        for (const char *path : c.kept)
            PutPath(Filled(path, layout), true);
        PutProgram(layout);
        PutLog(layout, c.log);
        Register(layout);

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        ExpectQuestionThenMessage(run, DONE);
        for (const char *path : c.gone)
            EXPECT_FALSE(PathExists(Filled(path, layout))) << path;
        for (const char *path : c.kept) {
            std::string kept = Filled(path, layout);
            EXPECT_TRUE(PathExists(kept)) << path;
            if (kept.back() != '\\') {
                EXPECT_EQ(ReadWholeFile(kept), kept);
            }
        }
        EXPECT_FALSE(PathExists(layout.folder + "\\" LOG_FILE_NAME));
        EXPECT_FALSE(PathExists(layout.folder + "\\" UNINSTALL_FILE_NAME));
    }
}

TEST_F(Uninstall, ShortcutsGoOnlyUnderTheirOwnName)
{
    const int folders[] = {CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROGRAMS,
                           CSIDL_DESKTOPDIRECTORY};
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    std::string log = Filled(FRESH_LOG, layout);
    std::vector<std::string> gone, kept;
    for (int csidl : folders) {
        std::string folder = FolderOf(csidl);
        ASSERT_FALSE(folder.empty()) << csidl;
        MakeFolders(folder);
        removeAfter.push_back(folder + "\\Arbolix");
        gone.push_back(folder + "\\" SHORTCUT_FILE_NAME);
        /* another program's shortcut, and ours one folder further down */
        kept.push_back(folder + "\\Other.lnk");
        kept.push_back(folder + "\\Arbolix\\Arbolix.lnk");
    }
    removeAfter.insert(removeAfter.end(), gone.begin(), gone.end());
    removeAfter.insert(removeAfter.end(), kept.begin(), kept.end());
    for (const std::string &path : gone) {
        PutPath(path, false);
        log += "f" + path + "\r\n";
    }
    for (const std::string &path : kept) {
        PutPath(path, false);
        log += "f" + path + "\r\n";
    }
    ASSERT_TRUE(WriteWholeFile(layout.folder + "\\" LOG_FILE_NAME, log));

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, DONE);
    for (const std::string &path : gone)
        EXPECT_FALSE(PathExists(path)) << path;
    for (const std::string &path : kept)
        EXPECT_EQ(ReadWholeFile(path), path);
}

TEST_F(Uninstall, OverlongLineIsNeverSplitIntoASecondLine)
{
    Layout layout = NewLayout();
    /* the tail after a full read would itself be a valid line for tail.txt */
    std::string log = FullReadLine(layout) + "f" + layout.folder + "\\tail.txt\r\n" + "f" +
                      layout.folder + "\\Arbolix.exe\r\n";
    PutPath(layout.folder + "\\tail.txt", true);
    PutPath(layout.folder + "\\" APPLICATION_FILE_NAME, true);
    PutProgram(layout);
    PutLog(layout, log);
    Register(layout);

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, DONE);
    EXPECT_TRUE(PathExists(layout.folder + "\\tail.txt"));
    EXPECT_FALSE(PathExists(layout.folder + "\\" APPLICATION_FILE_NAME));
}

/* Files held open without sharing cannot go: the closing message names them. */
struct HeldCase {
    const char *name;
    int held;
    bool cut; /* too many for the message: it ends with a count of the rest */
};

const HeldCase heldCases[] = {
    {"one file held open", 1, false},
    {"more files held open than the message can list", 40, true},
};

TEST_F(Uninstall, ClosingMessageListsWhatCouldNotBeRemoved)
{
    for (const HeldCase &c : heldCases) {
        SCOPED_TRACE(c.name);
        Layout layout = NewLayout();
        PutFreshInstall(layout);
        std::string log = Filled(FRESH_LOG, layout);
        std::vector<std::string> heldPaths;
        for (int i = 0; i < c.held; i++) {
            std::string path = layout.folder + "\\Help\\held-file-with-a-rather-long-name-" +
                               std::to_string(i) + ".dat";
            PutPath(path, true);
            log += "f" + path + "\r\n";
            heldPaths.push_back(path);
            ASSERT_NE(Hold(path, 0, 0), INVALID_HANDLE_VALUE);
        }
        ASSERT_TRUE(WriteWholeFile(layout.folder + "\\" LOG_FILE_NAME, log));

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        CloseHeld();
        ASSERT_EQ(run.boxes.size(), 2u);
        const std::string &text = run.boxes[1].text;
        EXPECT_EQ(text.compare(0, NOT_REMOVED.size(), NOT_REMOVED), 0) << text;
        EXPECT_TRUE(run.boxes[1].okOnly);
        EXPECT_LT(text.size(), 2048u);
        int listed = 0;
        for (const std::string &path : heldPaths) {
            EXPECT_TRUE(PathExists(path)) << path;
            if (text.find(path + "\n") != std::string::npos)
                listed++;
        }
        if (c.cut) {
            std::string rest = Shown(MORE_NOT_REMOVED, c.held - listed);
            EXPECT_GT(listed, 0);
            EXPECT_LT(listed, c.held);
            EXPECT_EQ(text.substr(text.size() - rest.size()), rest) << text;
        } else {
            EXPECT_EQ(listed, c.held);
            EXPECT_EQ(text, NOT_REMOVED + heldPaths[0] + "\n");
        }
        /* everything else went; the folders that still hold the files stay */
        EXPECT_EQ(TreeNames(layout.folder).size(), 1u + heldPaths.size());
        EXPECT_FALSE(ReadRegistration().uninstallKey);
    }
}

bool IsFolderPath(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

/* The host's path of a Windows path, through Wine's own export; "" when there is none. */
std::string HostPath(const std::string &path)
{
    typedef char *(CDECL * UnixFileName)(LPCWSTR);
    UnixFileName unixFileName = (UnixFileName)(void (*)(void))GetProcAddress(
        GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!unixFileName || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return "";
    char *host = unixFileName(wide);
    if (!host)
        return "";
    std::string result = host;
    HeapFree(GetProcessHeap(), 0, host);
    return result;
}

/*
 * Starts a program of the host (Wine runs it as it is); Wine gives no exit code of such a
 * program, so the caller waits for its effect. False when it cannot be started.
 */
bool StartHostProgram(const char *program, const std::string &arguments)
{
    std::string commandLine = std::string(program) + " " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(program, &commandLine[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

/*
 * A symbolic link of the host at link (host path) to target (host path); true once it is
 * there. The file marker (a Windows path) is made after it, for this process to see.
 */
bool MakeHostLink(const std::string &target, const std::string &link, const std::string &marker)
{
    std::string hostMarker = HostPath(marker);
    if (target.empty() || link.empty() || hostMarker.empty() ||
        !StartHostProgram("Z:\\bin\\sh", "-c \"ln -s '" + target + "' '" + link +
                                              "' && touch '" + hostMarker + "'\""))
        return false;
    for (int i = 0; i < 100; i++) {
        if (GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES)
            return DeleteFileA(marker.c_str()) != 0;
        Sleep(50);
    }
    return false;
}

/*
 * A log line spelled inside the install folder whose file is not this install's to delete (a
 * link on the way leads out of the folder) and stays: the closing message names it.
 */
TEST_F(Uninstall, ClosingMessageListsALoggedFileInsideThatStays)
{
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    std::string target = layout.outside + "\\Target";
    PutPath(target + "\\t.txt", false);
    std::string link = layout.folder + "\\Linked";
    if (!MakeHostLink(HostPath(target), HostPath(layout.folder) + "/Linked",
                      layout.root + "\\linked"))
        GTEST_SKIP() << "no host link could be made";
    ASSERT_TRUE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    std::string log = Filled(FRESH_LOG, layout) + "f" + link + "\\t.txt\r\n";
    ASSERT_TRUE(WriteWholeFile(layout.folder + "\\" LOG_FILE_NAME, log));

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ASSERT_EQ(run.boxes.size(), 2u);
    const std::string &text = run.boxes[1].text;
    EXPECT_EQ(text.compare(0, NOT_REMOVED.size(), NOT_REMOVED), 0) << text;
    EXPECT_NE(text.find(link + "\\t.txt\n"), std::string::npos) << text;
    EXPECT_EQ(ReadWholeFile(target + "\\t.txt"), target + "\\t.txt");
    EXPECT_FALSE(PathExists(layout.folder + "\\" APPLICATION_FILE_NAME));
    EXPECT_FALSE(ReadRegistration().uninstallKey);
}

/*
 * Arbolix installed by an earlier setup into the root of a drive (a drive letter of the prefix
 * on a folder of the test's own), whose log anyone may have written: no file of the root
 * goes, neither those the log names nor the log and the program, but the registration does,
 * and the message says why and names the log.
 */
TEST_F(Uninstall, ADriveRootStays)
{
    char drive = 0;
    for (char letter = 'Q'; letter <= 'Y' && !drive; letter++) {
        char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR)
            drive = letter;
    }
    ASSERT_NE(drive, 0) << "no free drive letter";
    Layout behind = NewLayout();
    std::string prefixC = HostPath("C:\\");
    ASSERT_FALSE(prefixC.empty());
    /* the prefix's C:\ is dosdevices/c:, a link to drive_c; the new letter goes beside it */
    std::string letterLink = prefixC + "../dosdevices/" + (char)(drive | 0x20) + ":";
    if (!MakeHostLink(HostPath(behind.folder), letterLink, behind.root + "\\linked"))
        GTEST_SKIP() << "no drive letter could be made";
    struct Unmap {
        std::string link;
        ~Unmap() { StartHostProgram("Z:\\bin\\rm", "-f \"" + link + "\""); }
    } unmap{letterLink};
    /* this process keeps the drives it saw at its start: the install is put there by the
       folder behind the drive, and only the uninstaller, started afresh, sees the drive */
    Layout onDrive = behind;
    onDrive.folder = std::string(1, drive) + ":";
    PutInstall(behind, FRESH_LOG, FRESH_FILES);
    ASSERT_TRUE(WriteWholeFile(behind.folder + "\\" LOG_FILE_NAME, Filled(FRESH_LOG, onDrive)));
    Register(onDrive);

    const std::vector<std::string> before = TreeNames(behind.folder);
    ASSERT_FALSE(before.empty());

    UninstallRun run = RunUninstaller(ProgramCommand(onDrive), IDYES);
    std::string root = std::string(1, drive) + ":\\";
    ExpectQuestionThenMessage(
        run, Shown(SHARED_REMOVED_NOTICE,
                   Shown(SHARED_FOLDER_NOTE, root.c_str(), (root + LOG_FILE_NAME).c_str()).c_str()));
    EXPECT_TRUE(IsFolderPath(behind.folder));
    EXPECT_EQ(TreeNames(behind.folder), before);
    EXPECT_FALSE(ReadRegistration().uninstallKey);
}

/* A handle this process's children inherit, as the number a command line gives it. */
std::string Inheritable(HANDLE handle)
{
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return std::to_string((unsigned long long)(ULONG_PTR)handle);
}

/*
 * The copy's switch typed by someone else: with the current process's pseudo-handle (as
 * 4294967295 and as -1, which both builds read as it), with a handle of another program, or
 * with the original's real handle but run from the install folder instead of from its copy
 * (the handle named as the copy's holds another file, or another copy of the program). Each
 * shows the refusal and exits; the install, its log and its registration stay as they were.
 */
TEST_F(Uninstall, FinishSwitchActsOnlyForAProvenOriginal)
{
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    const std::string program = layout.folder + "\\" UNINSTALL_FILE_NAME;
    const std::string log = layout.folder + "\\" LOG_FILE_NAME;
    const std::string otherCopy = layout.outside + "\\" UNINSTALL_FILE_NAME;
    ASSERT_TRUE(CopyFileA(program.c_str(), otherCopy.c_str(), FALSE));
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE programFile = Hold(program, share, 0);
    HANDLE logFile = Hold(log, share, 0);
    HANDLE otherCopyFile = Hold(otherCopy, share, 0);
    ASSERT_NE(programFile, INVALID_HANDLE_VALUE);
    ASSERT_NE(logFile, INVALID_HANDLE_VALUE);
    ASSERT_NE(otherCopyFile, INVALID_HANDLE_VALUE);
    HANDLE thisProcess = NULL;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(),
                                &thisProcess, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                FALSE, 0));
    held.push_back(thisProcess);
    /* the real original: the installed program, waiting at its question */
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION original = {};
    std::string originalLine = ProgramCommand(layout);
    ASSERT_TRUE(CreateProcessA(NULL, &originalLine[0], NULL, NULL, FALSE, 0, NULL, NULL,
                               &startup, &original));
    held.push_back(original.hThread);
    held.push_back(original.hProcess);
    struct Stop {
        HANDLE process;
        ~Stop() { TerminateProcess(process, 1); WaitForSingleObject(process, 5000); }
    } stop{original.hProcess};

    const struct {
        const char *what;
        std::string originalHandle, copyHandle;
    } rows[] = {
        {"the pseudo-handle as 4294967295", "4294967295", Inheritable(programFile)},
        {"the pseudo-handle as -1", "-1", Inheritable(programFile)},
        {"a handle of another program", Inheritable(thisProcess), Inheritable(programFile)},
        {"the original, another file as the copy", Inheritable(original.hProcess),
         Inheritable(logFile)},
        {"the original, another copy of the program as the copy", Inheritable(original.hProcess),
         Inheritable(otherCopyFile)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        std::string command = ProgramCommand(layout) + " /finish " + row.originalHandle + " " +
                              row.copyHandle + " " + program;
        UninstallRun run = RunUninstaller(command, IDOK, false, true);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.boxes.size(), 1u);
        EXPECT_EQ(run.boxes[0].text, FINISH_REFUSED_NOTICE);
        EXPECT_TRUE(run.boxes[0].okOnly);
        EXPECT_TRUE(run.exited);
        for (const char *file : FRESH_FILES)
            EXPECT_TRUE(PathExists(Filled(file, layout))) << file;
        EXPECT_TRUE(PathExists(program));
        EXPECT_TRUE(PathExists(log));
        EXPECT_EQ(ReadRegistration().displayName, DISPLAY_NAME);
    }
}

/* The system's list of files to delete or move at the next start, as one string. */
std::string PendingRenames()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return MISSING;
    char data[1 << 16];
    DWORD size = sizeof data;
    LONG status = RegQueryValueExA(key, "PendingFileRenameOperations", NULL, NULL,
                                   (BYTE *)data, &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::string(data, size) : MISSING;
}

/*
 * A run in which the copy leaves its folder as it should schedules nothing for the next
 * start: no name of the copy or its folder is left for someone to make a link of.
 */
TEST_F(Uninstall, CleanRunSchedulesNothingForTheNextStart)
{
    Layout layout = NewLayout();
    PutFreshInstall(layout);
    const std::string before = PendingRenames();
    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, DONE);
    EXPECT_EQ(PendingRenames(), before);
}

/*
 * An install that an earlier setup made in a folder that other programs share (the user's
 * profile folder, Program Files itself): no file of that folder goes, though the log names
 * them, but the shortcut, the registration and the document type do; the message says why
 * and names the log.
 */
TEST_F(Uninstall, InASharedFolderOnlyTheShortcutsAndTheRegistrationGo)
{
    char programFiles[MAX_PATH] = "";
    ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_PROGRAM_FILES, NULL, SHGFP_TYPE_CURRENT, programFiles),
              S_OK);
    const std::string shortcut = FolderOf(CSIDL_COMMON_PROGRAMS) + "\\" SHORTCUT_FILE_NAME;
    for (const std::string &folder : {FolderOf(CSIDL_PROFILE), std::string(programFiles)}) {
        SCOPED_TRACE(folder);
        ASSERT_FALSE(folder.empty());
        Layout layout;
        layout.root = layout.folder = folder;
        layout.outside = folder + "\\ArbolixTestOutside";
        const std::vector<std::string> files = {folder + "\\Arbolix.exe",
                                                folder + "\\ArbolixTestHelp\\index.html",
                                                folder + "\\" LOG_FILE_NAME,
                                                folder + "\\" UNINSTALL_FILE_NAME};
        removeAfter.insert(removeAfter.end(), files.begin(), files.end());
        removeAfter.push_back(folder + "\\ArbolixTestHelp");
        removeAfter.push_back(shortcut);
        PutPath(files[0], true);
        PutPath(files[1], true);
        PutProgram(layout);
        PutPath(shortcut, false);
        PutLog(layout, "d{F}\\ArbolixTestHelp\r\nf{F}\\Arbolix.exe\r\nf{F}\\Uninstall.exe\r\n"
                       "f{F}\\ArbolixTestHelp\\index.html\r\nf" + shortcut + "\r\n");
        Register(layout);

        UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
        ExpectQuestionThenMessage(
            run, Shown(SHARED_REMOVED_NOTICE,
                       Shown(SHARED_FOLDER_NOTE, folder.c_str(), files[2].c_str()).c_str()));
        for (const std::string &file : files)
            EXPECT_TRUE(PathExists(file)) << file;
        EXPECT_FALSE(PathExists(shortcut));
        const Registration left = ReadRegistration();
        EXPECT_FALSE(left.uninstallKey);
        EXPECT_EQ(left.documentType, MISSING);
    }
}

TEST_F(Uninstall, WithoutALogTheRegistrationAndTheProgramStillGo)
{
    Layout layout = NewLayout();
    PutProgram(layout);
    PutPath(layout.folder + "\\" APPLICATION_FILE_NAME, true);
    Register(layout);

    UninstallRun run = RunUninstaller(ProgramCommand(layout), IDYES);
    ExpectQuestionThenMessage(run, Shown(REMOVED_NOTICE, LOG_UNREAD_NOTE));
    std::vector<std::string> left = {"Arbolix.exe"};
    EXPECT_EQ(TreeNames(layout.folder), left);
    EXPECT_EQ(MachineKeysOf(ReadRegistration()), "");
}

} // namespace
