/*
 * Deleting and creating below a folder without following links: the decision on a handle's
 * attributes and reparse tag, and the deletions and creations themselves on real files.
 * Wine opens a link's target even with FILE_FLAG_OPEN_REPARSE_POINT and cannot be made to
 * swap a folder in the middle of a call, so a link met is shown at the decision.
 */
#include <windows.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "paths/internal.h"
#include "tests/support/testsupport.h"

namespace {

/* Reparse tags as Windows defines them, whatever this compiler's headers carry. */
const DWORD TAG_MOUNT_POINT = 0xA0000003;   /* a junction or a mounted volume */
const DWORD TAG_SYMLINK = 0xA000000C;       /* a symbolic link */
const DWORD TAG_LX_SYMLINK = 0xA000001D;    /* a link made by the Linux subsystem */
const DWORD TAG_DEDUP = 0x80000013;         /* a file kept by data deduplication */
const DWORD TAG_CLOUD = 0x9000001A;         /* a file kept by a cloud files provider */
const DWORD TAG_APPEXECLINK = 0x8000001B;   /* an app execution alias */
const DWORD TAG_CLOUD_3 = 0x9000301A;       /* a cloud file of another provider's kind */
const DWORD TAG_WOF = 0x80000017;           /* a file kept compressed by the overlay filter */
const DWORD TAG_HSM = 0xC0000004;           /* a file moved to other storage */
const DWORD TAG_AF_UNIX = 0x80000023;       /* a socket of the Linux subsystem */

/*
 * The one rule of the check by handle and of the check by name (IsNameElsewhere): a reparse
 * point that is a name surrogate, or whose tag could not be read, leads elsewhere; a file or
 * folder kept by a cloud, deduplication or storage service is a plain one, by name too.
 */
TEST(LeadsElsewhere, NameSurrogatesAndUnknownTagsOnly)
{
    const struct {
        const char *name;
        DWORD attributes;
        DWORD tag;
        int elsewhere;
    } cases[] = {
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, 0, 0},
        {"plain folder", FILE_ATTRIBUTE_DIRECTORY, 0, 0},
        {"read-only file", FILE_ATTRIBUTE_READONLY, 0, 0},
        {"tag without the attribute", FILE_ATTRIBUTE_DIRECTORY, TAG_MOUNT_POINT, 0},
        {"junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TAG_MOUNT_POINT, 1},
        {"folder link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, TAG_SYMLINK, 1},
        {"file link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, TAG_SYMLINK, 1},
        {"subsystem link", FILE_ATTRIBUTE_REPARSE_POINT, TAG_LX_SYMLINK, 1},
        {"reparse point of unknown tag", FILE_ATTRIBUTE_REPARSE_POINT, 0, 1},
        {"deduplicated file", FILE_ATTRIBUTE_REPARSE_POINT, TAG_DEDUP, 0},
        {"cloud file", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE, TAG_CLOUD, 0},
        {"execution alias", FILE_ATTRIBUTE_REPARSE_POINT, TAG_APPEXECLINK, 0},
        {"cloud folder", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, TAG_CLOUD, 0},
        {"cloud file of another kind", FILE_ATTRIBUTE_REPARSE_POINT, TAG_CLOUD_3, 0},
        {"compressed by the overlay filter", FILE_ATTRIBUTE_REPARSE_POINT, TAG_WOF, 0},
        {"moved to other storage", FILE_ATTRIBUTE_REPARSE_POINT, TAG_HSM, 0},
        {"subsystem socket", FILE_ATTRIBUTE_REPARSE_POINT, TAG_AF_UNIX, 0},
        {"folder of unknown tag",
         FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LeadsElsewhere(c.attributes, c.tag), c.elsewhere);
    }
}

/*
 * The check by name on what is really there: plain files and folders, and the links that the
 * host made (tests/paths/links.cmake), which Wine shows by name only.
 */
TEST(IsNameElsewhere, LinksByNameAndPlainFilesAndFolders)
{
    const std::string f = WindowsPath(ARBOLIX_LINK_FIXTURE);
    const struct {
        std::string path;
        int elsewhere;
    } cases[] = {
        {f, 0},
        {f + "\\real", 0},
        {f + "\\real\\file.txt", 0},
        {f + "\\folderlink", 1},
        {f + "\\FolderLink", 1},
        /* inside a link, the name itself is a plain one: the link is met on the way */
        {f + "\\folderlink\\file.txt", 0},
        {f + "\\missing", 0},
        /* a wildcard names nothing, though a folder's listing would find the link by it */
        {f + "\\folderlink*", 0},
        {f + "\\folder?ink", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsNameElsewhere(c.path.c_str()), c.elsewhere);
    }
}

/* A handle that cannot be asked counts as one that leads elsewhere. */
TEST(IsHandleElsewhere, PlainFilesAndFoldersAndHandlesThatCannotBeAsked)
{
    std::string folder = MakeTempFolder("nolinks-handle");
    std::string file = folder + "\\plain.txt";
    ASSERT_TRUE(WriteWholeFile(file, "plain"));
    HANDLE opened = CreateFileA(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    DWORD attributes = 0;
    EXPECT_EQ(IsHandleElsewhere(opened, &attributes), 0);
    EXPECT_EQ(attributes, GetFileAttributesA(file.c_str()));
    CloseHandle(opened);
    opened = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, NULL,
                         OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    attributes = 0;
    EXPECT_EQ(IsHandleElsewhere(opened, &attributes), 0);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(opened);
    EXPECT_EQ(IsHandleElsewhere(INVALID_HANDLE_VALUE, &attributes), 1);
    EXPECT_EQ(IsHandleElsewhere(GetCurrentProcess(), &attributes), 1);
    RemoveTree(folder);
}

/* What one deletion met: a name below the case's folder and what was there. */
struct DeleteCase {
    const char *name;
    const char *path;   /* below the case's folder */
    int folder;         /* a folder asked */
    DWORD error;
    bool stays;         /* the path is still there afterwards */
};

TEST(DeleteWithoutLinks, FilesAndFoldersThroughTheirOwnHandles)
{
    const DeleteCase cases[] = {
        {"read-only file", "Help\\topics\\a.html", 0, ERROR_SUCCESS, false},
        {"file directly in the folder", "Arbolix.exe", 0, ERROR_SUCCESS, false},
        {"file already gone", "Help\\gone.html", 0, ERROR_FILE_NOT_FOUND, false},
        {"folder on the way gone", "Gone\\a.html", 0, ERROR_FILE_NOT_FOUND, false},
        {"file on the way", "Arbolix.exe\\a.html", 0, ERROR_PATH_NOT_FOUND, false},
        {"folder where a file was asked", "Help\\empty", 0, ERROR_DIRECTORY_NOT_SUPPORTED, true},
        {"file where a folder was asked", "Arbolix.exe", 1, ERROR_DIRECTORY, true},
        {"empty folder", "Help\\empty", 1, ERROR_SUCCESS, false},
        {"folder that holds a file", "Help\\topics", 1, ERROR_DIR_NOT_EMPTY, true},
        {"forward slashes on the way", "Help/topics/a.html", 0, ERROR_SUCCESS, false},
    };
    for (const DeleteCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = MakeTempFolder("nolinks-delete");
        ASSERT_TRUE(CreateDirectoryA((folder + "\\Help").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((folder + "\\Help\\topics").c_str(), NULL));
        ASSERT_TRUE(CreateDirectoryA((folder + "\\Help\\empty").c_str(), NULL));
        for (const char *name : {"\\Help\\topics\\a.html", "\\Arbolix.exe"}) {
            ASSERT_TRUE(WriteWholeFile(folder + name, name));
            SetFileAttributesA((folder + name).c_str(), FILE_ATTRIBUTE_READONLY);
        }
        std::string path = folder + "\\" + c.path;
        std::string file = path;
        for (char &character : file)
            if (character == '/')
                character = '\\';
        DWORD before = GetFileAttributesA(file.c_str());
        EXPECT_EQ(DeleteWithoutLinks(path.c_str(), folder.size(), c.folder), c.error);
        EXPECT_EQ(PathExists(file), c.stays);
        /* what stays keeps its attributes, read-only included */
        if (c.stays) {
            EXPECT_EQ(GetFileAttributesA(file.c_str()), before);
        }
        RemoveTree(folder);
    }
}

/* A file that another program holds without delete sharing stays, read-only as it was. */
TEST(DeleteWithoutLinks, FileHeldByAnotherStaysAsItWas)
{
    std::string folder = MakeTempFolder("nolinks-held");
    std::string file = folder + "\\Help\\a.html";
    ASSERT_TRUE(CreateDirectoryA((folder + "\\Help").c_str(), NULL));
    ASSERT_TRUE(WriteWholeFile(file, "held"));
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    DWORD before = GetFileAttributesA(file.c_str());
    ASSERT_TRUE(before & FILE_ATTRIBUTE_READONLY);
    HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeleteWithoutLinks(file.c_str(), folder.size(), 0),
              (DWORD)ERROR_SHARING_VIOLATION);
    CloseHandle(held);
    EXPECT_EQ(GetFileAttributesA(file.c_str()), before);
    RemoveTree(folder);
}

/* The folder taken as it is goes as it is, once empty. */
TEST(DeleteWithoutLinks, TheFolderItselfOnceEmpty)
{
    std::string folder = MakeTempFolder("nolinks-itself");
    ASSERT_TRUE(WriteWholeFile(folder + "\\a.txt", "a"));
    EXPECT_EQ(DeleteWithoutLinks(folder.c_str(), folder.size(), 1), (DWORD)ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(DeleteWithoutLinks((folder + "\\a.txt").c_str(), folder.size(), 0),
              (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(DeleteWithoutLinks(folder.c_str(), folder.size(), 1), (DWORD)ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(folder));
}

TEST(CreateWithoutLinks, NewFilesBelowTheFolder)
{
    std::string folder = MakeTempFolder("nolinks-create");
    ASSERT_TRUE(CreateDirectoryA((folder + "\\Help").c_str(), NULL));
    std::string file = folder + "\\Help\\new.html";
    HANDLE created = CreateWithoutLinks(file.c_str(), folder.size(), GENERIC_WRITE, CREATE_NEW,
                                        FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(created, "new", 3, &written, NULL));
    /* no sharing while it is written */
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                          FILE_SHARE_DELETE,
                          NULL, OPEN_EXISTING, 0, NULL),
              INVALID_HANDLE_VALUE);
    CloseHandle(created);
    EXPECT_EQ(ReadWholeFile(file), "new");
    EXPECT_TRUE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY);

    SetLastError(0);
    EXPECT_EQ(CreateWithoutLinks(file.c_str(), folder.size(), GENERIC_WRITE, CREATE_NEW, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);
    SetLastError(0);
    EXPECT_EQ(CreateWithoutLinks((folder + "\\Gone\\new.html").c_str(), folder.size(),
                                 GENERIC_WRITE, CREATE_NEW, 0),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(PathExists(folder + "\\Gone"));
    RemoveTree(folder);
}

/* The chain's new file in Help\topics, written and closed: one entry of a run. */
void CreateEntry(FolderChain *chain, const std::string &folder, const char *name)
{
    std::string file = folder + "\\" + name;
    HANDLE created = CreateInChain(chain, file.c_str(), folder.size(), GENERIC_WRITE,
                                   CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(created, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(created, name, (DWORD)strlen(name), &written, NULL));
    CloseHandle(created);
}

/*
 * 1 when path can be opened for deletion, as Windows opens a folder to rename it, while other
 * handles are open on it.
 */
bool OpensForDeletion(const std::string &path)
{
    HANDLE opened = CreateFileA(path.c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (opened == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(opened);
    return true;
}

/*
 * 1 when the system keeps a folder held without delete sharing from being opened for deletion
 * (and so from being renamed). Windows does; Wine 8 checks sharing on files only, and renames a
 * folder whatever handles are open on it.
 */
bool KeepsHeldFolders(const std::string &folder)
{
    HANDLE held = CreateFileA(folder.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, NULL);
    bool keeps = held != INVALID_HANDLE_VALUE && !OpensForDeletion(folder);
    CloseHandle(held);
    return keeps;
}

/* 1 when handle is open on the folder at path (the same volume and file index). */
bool HandleIsFolder(HANDLE handle, const std::string &path)
{
    HANDLE opened = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    BY_HANDLE_FILE_INFORMATION held, named;
    bool same = opened != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &held) &&
                GetFileInformationByHandle(opened, &named) &&
                held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                held.nFileIndexHigh == named.nFileIndexHigh &&
                held.nFileIndexLow == named.nFileIndexLow;
    if (opened != INVALID_HANDLE_VALUE)
        CloseHandle(opened);
    return same;
}

/*
 * Between two entries of one folder the chain keeps holding the folders on the way, by the
 * handles it opened for the first, so that none can be renamed (and so none replaced by a
 * junction) until the chain moves past it or lets go. Where the system shows it (not Wine),
 * a held folder cannot be opened for deletion.
 */
TEST(FolderChain, HeldFoldersStayHeldBetweenEntries)
{
    std::string folder = MakeTempFolder("nolinks-chain");
    std::string help = folder + "\\Help";
    std::string topics = folder + "\\Help\\topics";
    ASSERT_TRUE(CreateDirectoryA(help.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(topics.c_str(), NULL));
    bool keeps = KeepsHeldFolders(help);
    FolderChain chain = {};
    ASSERT_NO_FATAL_FAILURE(CreateEntry(&chain, folder, "Help\\topics\\a.html"));
    ASSERT_EQ(chain.count, 2u);
    EXPECT_TRUE(HandleIsFolder(chain.handles[0], help));
    EXPECT_TRUE(HandleIsFolder(chain.handles[1], topics));
    HANDLE heldTopics = chain.handles[1];
    if (keeps) {
        EXPECT_FALSE(OpensForDeletion(topics));
        EXPECT_FALSE(OpensForDeletion(help));
    }
    ASSERT_NO_FATAL_FAILURE(CreateEntry(&chain, folder, "Help\\topics\\b.html"));
    ASSERT_EQ(chain.count, 2u);
    EXPECT_EQ(chain.handles[1], heldTopics);
    EXPECT_EQ(ReadWholeFile(topics + "\\a.html"), "Help\\topics\\a.html");
    EXPECT_EQ(ReadWholeFile(topics + "\\b.html"), "Help\\topics\\b.html");

    /* an entry beside topics lets go of topics alone */
    ASSERT_NO_FATAL_FAILURE(CreateEntry(&chain, folder, "Help\\index.html"));
    ASSERT_EQ(chain.count, 1u);
    EXPECT_TRUE(HandleIsFolder(chain.handles[0], help));
    EXPECT_TRUE(OpensForDeletion(topics));
    if (keeps) {
        EXPECT_FALSE(OpensForDeletion(help));
    }
    ReleaseFolderChain(&chain);
    EXPECT_EQ(chain.count, 0u);
    EXPECT_TRUE(OpensForDeletion(help));
    RemoveTree(folder);
}

/*
 * A folder that a chain holds is removed through it once empty: the chain lets go of it
 * first, as it holds nothing that is not on the way to the name worked on.
 */
TEST(FolderChain, AnEmptyHeldFolderIsRemoved)
{
    std::string folder = MakeTempFolder("nolinks-chain-remove");
    std::string topics = folder + "\\Help\\topics";
    ASSERT_TRUE(CreateDirectoryA((folder + "\\Help").c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryA(topics.c_str(), NULL));
    FolderChain chain = {};
    ASSERT_NO_FATAL_FAILURE(CreateEntry(&chain, folder, "Help\\topics\\a.html"));
    EXPECT_EQ(DeleteInChain(&chain, (topics + "\\a.html").c_str(), folder.size(), 0),
              (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(DeleteInChain(&chain, topics.c_str(), folder.size(), 1), (DWORD)ERROR_SUCCESS);
    EXPECT_EQ(DeleteInChain(&chain, (folder + "\\Help").c_str(), folder.size(), 1),
              (DWORD)ERROR_SUCCESS);
    EXPECT_FALSE(PathExists(folder + "\\Help"));
    ReleaseFolderChain(&chain);
    RemoveTree(folder);
}

} // namespace
