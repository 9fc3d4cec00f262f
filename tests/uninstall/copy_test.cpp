/*
 * The uninstaller's temporary copy at the seams that decide its safety: the rights of its
 * folder and the sharing of the handle that holds it until it runs. Wine keeps no integrity
 * levels and does not check the rights it stores, so the rights are read back from the
 * descriptor the folder is made with and, where Wine keeps it, from the folder itself.
 */
#include <windows.h>
#include <aclapi.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "product/uninstall/copy.h"
#include "tests/support/testsupport.h"

namespace {

/* The owner this process gives new objects (elevated: the Administrators group). */
std::string TokenOwnerSid()
{
    HANDLE token = NULL;
    BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return "";
    BOOL got = GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size);
    CloseHandle(token);
    if (!got)
        return "";
    PSID sid = ((TOKEN_OWNER *)buffer)->Owner;
    return std::string((const char *)sid, GetLengthSid(sid));
}

std::string SidBytes(PSID sid)
{
    return sid && IsValidSid(sid) ? std::string((const char *)sid, GetLengthSid(sid)) : "";
}

std::string WellKnownSid(WELL_KNOWN_SID_TYPE type)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    return CreateWellKnownSid(type, NULL, sid, &size) ? SidBytes(sid) : "";
}

/* The file's bytes as the loader reads a program: sharing reading and deletion. */
std::string ReadAsLoader(const std::string &path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_EXECUTE,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return MISSING;
    char bytes[64];
    DWORD read = 0;
    BOOL ok = ReadFile(file, bytes, sizeof bytes, &read, NULL);
    CloseHandle(file);
    return ok ? std::string(bytes, read) : MISSING;
}

/* Full control for the owner and the system, inherited by all within, and nobody else. */
void ExpectPrivateDacl(PSECURITY_DESCRIPTOR descriptor)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "rights inherited from the temporary folder";
    BOOL present = FALSE, defaulted = TRUE;
    ACL *acl = NULL;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_TRUE(acl != NULL) << "a NULL DACL lets everyone in";
    ASSERT_EQ(acl->AceCount, 2u);
    std::string expected[] = {TokenOwnerSid(), WellKnownSid(WinLocalSystemSid)};
    for (DWORD i = 0; i < acl->AceCount; i++) {
        SCOPED_TRACE(i);
        void *ace = NULL;
        ASSERT_TRUE(GetAce(acl, i, &ace));
        ACCESS_ALLOWED_ACE *allowed = (ACCESS_ALLOWED_ACE *)ace;
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(allowed->Mask & FILE_ALL_ACCESS, (DWORD)FILE_ALL_ACCESS);
        EXPECT_EQ(SidBytes(&allowed->SidStart), expected[i]);
    }
    PSID owner = NULL;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_EQ(SidBytes(owner), TokenOwnerSid());
}

TEST(BuildPrivateSecurity, OnlyTheOwnerAndTheSystem)
{
    PrivateSecurity security;
    memset(&security, '#', sizeof security);
    ASSERT_EQ(BuildPrivateSecurity(&security), 1);
    EXPECT_TRUE(IsValidSecurityDescriptor(&security.descriptor));
    ExpectPrivateDacl(&security.descriptor);
}

TEST(MakePrivateFolder, AFreshFolderEachTimeWithThoseRights)
{
    std::string parent = MakeTempFolder("copy-parent") + "\\";
    char first[MAX_PATH];
    char second[MAX_PATH];
    memset(first, '#', sizeof first);
    ASSERT_EQ(MakePrivateFolder(parent.c_str(), first), 1);
    ASSERT_EQ(MakePrivateFolder(parent.c_str(), second), 1);
    EXPECT_STRNE(first, second);
    for (const char *folder : {first, second}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(std::string(folder).compare(0, parent.size(), parent), 0);
        EXPECT_EQ(strchr(folder + parent.size(), '\\'), nullptr);
        DWORD attributes = GetFileAttributesA(folder);
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_TRUE(TreeNames(folder).empty());
    }
    /* where Wine keeps what it was given, the folder carries it */
    PSECURITY_DESCRIPTOR stored = NULL;
    if (GetNamedSecurityInfoA(first, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, NULL,
                              NULL, NULL, NULL, &stored) == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        if (GetSecurityDescriptorControl(stored, &control, &revision) &&
            (control & SE_DACL_PROTECTED))
            ExpectPrivateDacl(stored);
        LocalFree(stored);
    }
    RemoveTree(parent.substr(0, parent.size() - 1));
}

TEST(MakePrivateFolder, NoneInAFolderThatIsNotThere)
{
    std::string parent = MakeTempFolder("copy-missing") + "\\missing\\";
    char folder[MAX_PATH];
    memset(folder, '#', sizeof folder);
    EXPECT_EQ(MakePrivateFolder(parent.c_str(), folder), 0);
    EXPECT_STREQ(folder, "");
    std::string tooLong = "C:\\" + std::string(MAX_PATH - 10, 'a') + "\\";
    EXPECT_EQ(MakePrivateFolder(tooLong.c_str(), folder), 0);
    RemoveTree(parent.substr(0, parent.size() - 9));
}

/* While held, nobody can write, rename, replace or delete the copy; the loader can read it. */
TEST(HoldCopy, NothingButReadingUntilItCloses)
{
    std::string folder = MakeTempFolder("copy-held");
    std::string copy = folder + "\\Uninstall.exe";
    ASSERT_TRUE(WriteWholeFile(copy, "the copy"));
    HANDLE held = HoldCopy(copy.c_str());
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const struct {
        const char *name;
        DWORD access;
    } refused[] = {
        {"writing", GENERIC_WRITE},
        {"appending", FILE_APPEND_DATA},
        {"deleting or renaming", DELETE},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        HANDLE other = CreateFileA(copy.c_str(), c.access, all, NULL, OPEN_EXISTING, 0, NULL);
        EXPECT_EQ(other, INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
        if (other != INVALID_HANDLE_VALUE)
            CloseHandle(other);
    }
    EXPECT_FALSE(DeleteFileA(copy.c_str()));
    EXPECT_FALSE(MoveFileA(copy.c_str(), (folder + "\\moved.exe").c_str()));
    EXPECT_FALSE(CopyFileA(copy.c_str(), copy.c_str(), FALSE));
    /* the loader's open still reads it, unchanged */
    EXPECT_EQ(ReadAsLoader(copy), "the copy");
    /* a handle that the started copy inherits */
    DWORD flags = 0;
    EXPECT_TRUE(GetHandleInformation(held, &flags));
    EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
    CloseHandle(held);
    EXPECT_FALSE(PathExists(copy)) << "the copy stays after its last handle closed";
    RemoveTree(folder);
}

/* A copy as the uninstaller leaves it before it starts: in its own folder, held. */
class HeldCopy : public testing::Test {
protected:
    std::string parent;
    char folder[MAX_PATH];
    std::string copy;
    HANDLE held = INVALID_HANDLE_VALUE;

    void SetUp() override
    {
        parent = MakeTempFolder("copy-leave");
        ASSERT_EQ(MakePrivateFolder((parent + "\\").c_str(), folder), 1);
        copy = std::string(folder) + "\\Uninstall.exe";
        ASSERT_TRUE(WriteWholeFile(copy, "the copy"));
        held = HoldCopy(copy.c_str());
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        RemoveTree(parent);
    }
};

/* The running copy moves out through its handle; its folder goes, and it goes as it closes. */
TEST_F(HeldCopy, LeavingItsFolderTheFolderGoesAndTheCopyWithItsLastHandle)
{
    EXPECT_EQ(LeaveCopyFolder(held, copy.c_str()), 1);
    EXPECT_FALSE(PathExists(folder));
    std::string moved = std::string(folder) + ".exe";
    EXPECT_EQ(ReadAsLoader(moved), "the copy");
    /* moved, it is held as before */
    EXPECT_FALSE(DeleteFileA(moved.c_str()));
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_FALSE(PathExists(moved));
    EXPECT_TRUE(TreeNames(parent).empty());
}

DWORD WINAPI CloseLater(void *handle)
{
    Sleep(300);
    CloseHandle((HANDLE)handle);
    return 0;
}

/* A program that looks into the folder for a moment (as a file list does) does not keep it. */
TEST_F(HeldCopy, LeavingItsFolderAFolderHeldForAMomentStillGoes)
{
    HANDLE looking = CreateFileA(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    ASSERT_NE(looking, INVALID_HANDLE_VALUE);
    HANDLE closer = CreateThread(NULL, 0, CloseLater, looking, 0, NULL);
    ASSERT_TRUE(closer != NULL);
    EXPECT_EQ(LeaveCopyFolder(held, copy.c_str()), 1);
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    EXPECT_FALSE(PathExists(folder));
    CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
    EXPECT_TRUE(TreeNames(parent).empty());
}

} // namespace
