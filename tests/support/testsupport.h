/*
 * What the tests share: the scripted Prompt, the fixtures' common start and end, temporary
 * folders and whole-file access, the expected texts built from the product's definitions
 * (expected.cpp), and the reading back of what the programs under test leave and show
 * (readback.cpp).
 */
#ifndef ARBOLIX_TESTS_TESTSUPPORT_H
#define ARBOLIX_TESTS_TESTSUPPORT_H

#include <windows.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

/* What the readers below return for a file, key or value that is not there. */
#define MISSING "<missing>"

/*
 * The scripted Prompt (library testsupport; tests of the real message box link only
 * testfiles). One call of it: its style and its formatted text.
 */
struct PromptCall {
    UINT style;
    std::string text;
};

/* The answers the next Prompt calls return, in order; once they are used up, IDCANCEL. */
void ScriptPrompts(std::initializer_list<int> answers);
/* Every Prompt call since the last ScriptPrompts or ResetPrompts. */
const std::vector<PromptCall> &PromptCalls();
void ResetPrompts();

/*
 * The test programs' allocator (allocations.cpp): malloc and free of all their code, the
 * shipped code's and zlib's included, wrapped at link time. While armed, the wrapper counts
 * the malloc calls, makes the failAt-th return NULL (0: none) and keeps track of the blocks
 * that are not freed. Allocations made before arming are not watched.
 */
struct AllocationCount {
    int calls;         /* malloc calls while armed */
    int failed;        /* of them, how many were made to fail */
    int unfreed;       /* blocks allocated while armed and not freed */
    int untracked;     /* blocks beyond what the wrapper can keep track of (a test fault) */
    size_t liveBytes;  /* bytes of the unfreed blocks */
    size_t peakBytes;  /* the most bytes alive at once while armed */
};
void ArmAllocations(int failAt);
AllocationCount DisarmAllocations();
/* While paused (non-zero), calls are neither counted nor failed: the tests' own bookkeeping. */
void PauseAllocations(int paused);

/* setupState back to zero, as at process start. */
void ResetSetupState();

/*
 * A case with an empty temporary folder of its own (sandbox, named after tag; none when tag
 * is NULL), removed with all in it at the end. A fixture adds its own steps after SetUp
 * (ASSERT_NO_FATAL_FAILURE) and before TearDown.
 */
class TempFolderTest : public testing::Test {
protected:
    explicit TempFolderTest(const char *folderTag) : tag(folderTag) {}
    void SetUp() override;
    void TearDown() override;
    const char *const tag;
    std::string sandbox;
};

/*
 * A case of the setup's code (library testsupport), started as a run starts: setupState as
 * at process start and no Prompt answers scripted, then the temporary folder; setupState
 * back to its start again at the end, before the folder goes.
 */
class SetupStateTest : public TempFolderTest {
protected:
    explicit SetupStateTest(const char *folderTag) : TempFolderTest(folderTag) {}
    void SetUp() override;
    void TearDown() override;
};

/*
 * A new empty folder below the temporary folder, named after tag, whose path has no
 * trailing backslash. Removed with RemoveTree.
 */
std::string MakeTempFolder(const char *tag);
/* Deletes path and everything below it, read-only files included. */
void RemoveTree(const std::string &path);

/*
 * text with every placeholder replaced by value; what value brings in is not searched again.
 * The tests' one way to fill placeholders into expected texts and fixtures.
 */
std::string Filled(const std::string &text, const std::string &placeholder,
                   const std::string &value);

/*
 * A text the programs show, from its definition in core/identity.h with the %s and %d parts
 * filled in as the program fills them: the tests' expected texts are built this way, and
 * only the texts test (tests/core) holds the definitions against the words themselves.
 */
std::string Shown(const char *definition, ...) __attribute__((format(printf, 1, 2)));
/*
 * A definition as a pattern of the robots ('*' any run of characters): every %s and %d part
 * stands for whatever the program filled in.
 */
std::string PatternOf(const char *definition);
/* The question after an entry at target could not be installed, with the reason it gives. */
std::string EntryQuestion(const std::string &target, const char *reason);
/* The status line while the entry of that name (as stored) is installed. */
std::string ProgressText(const std::string &name);
/* The removal entry's command for Uninstall.exe of an install folder, as the setup writes it. */
std::string UninstallCommand(const std::string &installFolder);
/* The runtime installer as the setup looks for it in folder (the setup's own). */
std::string RuntimeInstallerPath(const std::string &folder);
/*
 * The line the start recorder (tests/support), standing in for the runtime installer at
 * installerPath, writes when the setup starts it: its quoted path and its switch.
 */
std::string RuntimeInstallerStart(const std::string &installerPath);
/* Where the setup puts its shortcut in a special folder (FolderOf's csidl). */
std::string ShortcutIn(int csidl);

/* The whole file as bytes; MISSING when it cannot be opened. */
std::string ReadWholeFile(const std::string &path);
/* Writes bytes as they are (binary); returns false when the file cannot be written. */
bool WriteWholeFile(const std::string &path, const std::string &bytes);
/* True when the path exists (file or folder). */
bool PathExists(const std::string &path);

/*
 * Waits (up to 30 s each) for every running process started from exePath to end; the number
 * found, or -1 when the processes cannot be listed.
 */
int WaitForProcessesOf(const std::string &exePath);

/*
 * The planted DLL (a DLL that leaves "<its path>.loaded" when loaded) copied to control and
 * loaded by that path: true when it left its marker, so that a missing marker means a DLL
 * that was not loaded.
 */
bool PlantedMarkerWorks(const std::string &plantedDll, const std::string &control);

/*
 * True when Wine was started searching for uxtheme.dll as Windows does ("uxtheme=n,b" in
 * WINEDLLOVERRIDES); otherwise it takes its own copy, and a planted one is never a test.
 */
bool WineSearchesForUxtheme(void);

/*
 * A path in the ANSI code page as UTF-16, and back; a character that the code page cannot
 * spell comes back as '?', as the system's ANSI functions give it.
 */
std::wstring WidePath(const std::string &path);
std::string AnsiPath(const std::wstring &path);

/* A path of the build host ("/..."), as Wine sees it ("Z:\..."); others unchanged. */
std::string WindowsPath(const std::string &path);
/* The folder that holds the running test program, where the build puts its fixtures. */
std::string TestProgramFolder();
/* A special folder's path by the shell's other query (SHGetFolderPathA); "" when none. */
std::string FolderOf(int csidl);

/*
 * A REG_SZ value (valueName nullptr: the default value); MISSING when the key or the value is
 * not there, "<type N>" for a value of another type, "<unterminated>" for one stored without
 * its terminating zero.
 */
std::string ReadRegistryString(HKEY root, const char *subKey, const char *valueName);
/* A REG_DWORD value in decimal; MISSING, or "<type N, M bytes>" for a value of another kind. */
std::string ReadRegistryDword(HKEY root, const char *subKey, const char *valueName);
/* The names of the key's values in the registry's order (none when the key is missing). */
std::vector<std::string> RegistryValueNames(HKEY root, const char *subKey);
/* True when the key can be opened for reading. */
bool RegistryKeyExists(HKEY root, const char *subKey);

/*
 * The registration as the registry holds it now: the removal entry and the document
 * association below HKEY_LOCAL_MACHINE, the application's first-run record below
 * HKEY_CURRENT_USER. Each value as ReadRegistryString or ReadRegistryDword reads it (MISSING
 * when it is not there), each key's presence apart. The tests' one reader of these entries.
 */
struct Registration {
    /* the removal entry (UNINSTALL_KEY) */
    bool uninstallKey;
    std::vector<std::string> uninstallValues; /* the names of its values, sorted */
    std::string uninstallCommand;
    std::string displayName;
    std::string displayVersion;
    std::string publisher;
    std::string displayIcon;
    std::string installLocation;
    std::string estimatedSize; /* REG_DWORD values, in decimal */
    std::string noModify;
    std::string noRepair;
    /* the document association: the extension's key and the document type's keys */
    bool extensionKey;
    std::string documentType; /* the extension's default value: the type it names */
    /* of DOCUMENT_TYPE_KEY, its icon, shell, open and open command keys, those there, in that
       order */
    std::vector<std::string> typeKeys;
    std::string typeDisplayName; /* the default values of the type, icon and command keys */
    std::string documentIcon;
    std::string openCommand;
    /* the first-run record (FIRST_RUN_KEY) */
    bool firstRunKey;
    std::string firstRun;
};
Registration ReadRegistration();
/*
 * The keys of registration below HKEY_LOCAL_MACHINE that are there, each followed by a line
 * feed: "" once the machine holds nothing of it.
 */
std::string MachineKeysOf(const Registration &registration);

/* A link file as the shell link object loads it back (COM initialised by the caller). */
struct LoadedLink {
    bool loaded;
    std::string target;
    std::string workingFolder;
};
LoadedLink LoadLink(const std::string &linkPath);

/* One file or folder of a tree as a user would see it; bytes only for a file. */
struct TreeEntry {
    DWORD attributes;
    FILETIME written;
    std::string bytes; /* "<unreadable>" when it cannot be opened for reading */
};
/* Alike as a user compares two listings: attributes and bytes (write times apart). */
bool operator==(const TreeEntry &a, const TreeEntry &b);
/* Everything below folder by its path relative to folder (a folder's ends in a backslash). */
std::map<std::string, TreeEntry> ListTree(const std::string &folder);
/* The relative paths of ListTree, in its order. */
std::vector<std::string> TreeNames(const std::string &folder);

/* The top-level dialog-class windows of a process (processId 0: of every process). */
std::vector<HWND> DialogWindows(DWORD processId);
/* A window's text as the window server holds it: no message, so a busy process cannot hold us. */
std::string ServerText(HWND window);
/*
 * A message box (or another dialog) of another process as it shows: its caption, its text
 * (a dialog without a message box's text control: its visible static texts, joined by line
 * feeds) and its visible buttons' texts in their order.
 */
struct ShownBox {
    std::string caption;
    std::string text;
    std::vector<std::string> buttons;
};
ShownBox ReadMessageBox(HWND box);

#endif
