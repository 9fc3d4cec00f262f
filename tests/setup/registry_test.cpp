/*
 * The registry readers and the default install folder, against values of our own: the
 * process's HKEY_LOCAL_MACHINE is redirected to a scratch key for the time of each case.
 */
#include <windows.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/identity.h"
#include "setup/setupapp.h"
#include "shell/shell.h"

/* HKLM of this process redirected to HKCU\Software\ArbolixTests\<process>, empty at start. */
class RedirectedMachine : public ::testing::Test {
protected:
    // The path holds the process id, so test programs running at the same time do not share a key.
    std::string scratch;
    HKEY root = NULL;

    void SetUp() override
    {
        scratch = "Software\\ArbolixTests\\registry-" + std::to_string(GetCurrentProcessId());
        // RegCreateKeyExA opens an existing key without complaint, so leftovers of an earlier
        // process with the same id have to go first.
        RegDeleteTreeA(HKEY_CURRENT_USER, scratch.c_str());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, scratch.c_str(), 0, NULL, 0,
                                                 KEY_ALL_ACCESS, NULL, &root, NULL));
        // From here on, opening HKEY_LOCAL_MACHINE in this process leads to the scratch key. Other
        // processes keep the real one.
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, root));
    }

    void TearDown() override
    {
        // The redirection ends first, while the scratch key is still open and in place. GoogleTest
        // runs TearDown even after a failed SetUp, hence the test of root below.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, NULL);
        if (root)
            RegCloseKey(root);
        RegDeleteTreeA(HKEY_CURRENT_USER, scratch.c_str());
    }

    /* Stores the value below the redirected HKLM; bytes as given, terminator only if in them. */
    void SetProgramFiles(DWORD type, const std::string &bytes)
    {
        // The key is opened when it exists already, so a test can call this repeatedly to replace
        // the value. A failed assertion returns from this helper only, and the calling test goes
        // on.
        HKEY key = NULL;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, PROGRAM_FILES_KEY, 0, NULL, 0, KEY_WRITE,
                                                 NULL, &key, NULL));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, PROGRAM_FILES_VALUE, 0, type,
                                                (const BYTE *)bytes.data(), (DWORD)bytes.size()));
        RegCloseKey(key);
    }
};

// Adds the terminator as a counted character, so that it is stored with the value: "D:\Apps"
// becomes 8 bytes.
static std::string Text(const std::string &text)
{
    return text + '\0';
}

TEST_F(RedirectedMachine, DefaultInstallFolder)
{
    std::string fits(251, 'p'), tooLongForTheName(252, 'p'), fillsTheBuffer(259, 'p');
    fits = "D:\\" + fits.substr(3);
    tooLongForTheName = "D:\\" + tooLongForTheName.substr(3);
    fillsTheBuffer = "D:\\" + fillsTheBuffer.substr(3);
    static const char fallback[] = "C:\\Program Files\\" PRODUCT_FOLDER_NAME;
    const struct {
        const char *name;
        bool keyExists, valueExists;
        DWORD type;
        std::string bytes;
        std::string expected;
    } rows[] = {
        {"no key", false, false, 0, "", fallback},
        {"no value", true, false, 0, "", fallback},
        {"empty value", true, true, REG_SZ, Text(""), fallback},
        {"plain folder", true, true, REG_SZ, Text("D:\\Apps"),
         "D:\\Apps\\" PRODUCT_FOLDER_NAME},
        {"ends in a backslash", true, true, REG_SZ, Text("D:\\Apps\\"),
         "D:\\Apps\\" PRODUCT_FOLDER_NAME},
        {"drive root", true, true, REG_SZ, Text("E:\\"), "E:\\" PRODUCT_FOLDER_NAME},
        {"type not examined", true, true, REG_BINARY, Text("D:\\Bin"),
         "D:\\Bin\\" PRODUCT_FOLDER_NAME},
        {"251 characters: the product folder fits", true, true, REG_SZ, Text(fits),
         fits + "\\" PRODUCT_FOLDER_NAME},
        {"252 characters: no room for the product folder", true, true, REG_SZ,
         Text(tooLongForTheName), fallback},
        {"259 characters", true, true, REG_SZ, Text(fillsTheBuffer), fallback},
        {"longer than the buffer", true, true, REG_SZ, Text(fillsTheBuffer + "qqqq"), fallback},
        {"not terminated", true, true, REG_BINARY, "D:\\Apps", fallback},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(root, "Software");
        if (row.keyExists) {
            HKEY key = NULL;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, PROGRAM_FILES_KEY, 0, NULL, 0,
                                                     KEY_WRITE, NULL, &key, NULL));
            RegCloseKey(key);
        }
        if (row.valueExists)
            SetProgramFiles(row.type, row.bytes);
        char folder[MAX_PATH + 16];
        memset(folder, '#', sizeof folder);
        GetDefaultInstallFolder(folder);
        EXPECT_EQ(row.expected, folder);
        for (size_t i = MAX_PATH; i < sizeof folder; i++)
            EXPECT_EQ('#', folder[i]) << "written past the buffer at " << i;
    }
}

TEST_F(RedirectedMachine, QueryStringValueEmptiesTheBufferOnFailure)
{
    SetProgramFiles(REG_SZ, Text("D:\\Apps"));
    HKEY key = OpenKeyForRead(HKEY_LOCAL_MACHINE, PROGRAM_FILES_KEY);
    ASSERT_TRUE(key != NULL);
    const struct {
        const char *name;
        const char *valueName;
        // The size told to the function, not that of the buffer, which is 300 bytes throughout.
        // "D:\Apps" needs 8 with its terminator, so 8 succeeds and 7 gives ERROR_MORE_DATA.
        DWORD size;
        LONG status;
        const char *text;
    } rows[] = {
        {"fits", PROGRAM_FILES_VALUE, 260, ERROR_SUCCESS, "D:\\Apps"},
        {"exactly fits", PROGRAM_FILES_VALUE, 8, ERROR_SUCCESS, "D:\\Apps"},
        {"one byte short", PROGRAM_FILES_VALUE, 7, ERROR_MORE_DATA, ""},
        {"missing value", "NoSuchValue", 260, ERROR_FILE_NOT_FOUND, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        char buffer[300];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(row.status, QueryStringValue(key, row.valueName, buffer, row.size));
        // On failure the text is "", so the function must write a terminator at the front even
        // when it has no value to give.
        EXPECT_STREQ(row.text, buffer);
        // The check starts at the size passed in: for the row with 7, bytes 7 to 299 must be
        // untouched.
        for (size_t i = row.size; i < sizeof buffer; i++)
            EXPECT_EQ('#', buffer[i]) << "written past the size at " << i;
    }
    RegCloseKey(key);
    EXPECT_TRUE(OpenKeyForRead(HKEY_LOCAL_MACHINE, "Software\\NoSuchKey") == NULL);
}

/* The same value of each type and form, read as any string and as REG_SZ alone. */
TEST_F(RedirectedMachine, QuerySzValueTakesRegSzAlone)
{
    const struct {
        const char *name;
        DWORD type;
        std::string bytes;
        LONG anyType; /* QueryStringValue's status */
        LONG szOnly;  /* QuerySzValue's */
        const char *text;
    } rows[] = {
        {"REG_SZ", REG_SZ, Text("D:\\Apps"), ERROR_SUCCESS, ERROR_SUCCESS, "D:\\Apps"},
        {"REG_EXPAND_SZ", REG_EXPAND_SZ, Text("D:\\Apps"), ERROR_SUCCESS,
         ERROR_INVALID_DATATYPE, "D:\\Apps"},
        {"REG_BINARY", REG_BINARY, Text("D:\\Apps"), ERROR_SUCCESS, ERROR_INVALID_DATATYPE,
         "D:\\Apps"},
        /* a REG_SZ value is not taken: the registry may append the terminator itself */
        {"not terminated", REG_BINARY, "D:\\Apps", ERROR_INVALID_DATA, ERROR_INVALID_DATA, ""},
        {"no bytes", REG_SZ, "", ERROR_INVALID_DATA, ERROR_INVALID_DATA, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Setting a value replaces both its type and its data, so nothing has to be deleted
        // between rows.
        SetProgramFiles(row.type, row.bytes);
        HKEY key = OpenKeyForRead(HKEY_LOCAL_MACHINE, PROGRAM_FILES_KEY);
        ASSERT_TRUE(key != NULL);
        char buffer[MAX_PATH];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(row.anyType, QueryStringValue(key, PROGRAM_FILES_VALUE, buffer, sizeof buffer));
        EXPECT_STREQ(row.text, buffer);
        // Filled again, so that text left by the first read cannot make the second one pass.
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(row.szOnly, QuerySzValue(key, PROGRAM_FILES_VALUE, buffer, sizeof buffer));
        // The text column is what QueryStringValue gives. QuerySzValue must leave an empty string
        // whenever it refuses: the REG_EXPAND_SZ row expects "D:\Apps" above and "" here.
        EXPECT_STREQ(row.szOnly == ERROR_SUCCESS ? row.text : "", buffer);
        RegCloseKey(key);
    }
}

TEST_F(RedirectedMachine, ReadMachineString)
{
    SetProgramFiles(REG_SZ, Text("D:\\Apps"));
    const struct {
        const char *name;
        const char *subKey;
        const char *valueName;
        const char *text;
    } rows[] = {
        {"present", PROGRAM_FILES_KEY, PROGRAM_FILES_VALUE, "D:\\Apps"},
        {"missing value", PROGRAM_FILES_KEY, "NoSuchValue", ""},
        {"missing key", "Software\\NoSuchKey", PROGRAM_FILES_VALUE, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        char buffer[MAX_PATH];
        memset(buffer, '#', sizeof buffer);
        // Only the buffer is examined: a missing key and a missing value look the same to the
        // caller, both as an empty string.
        ReadMachineString(row.subKey, row.valueName, buffer, sizeof buffer);
        EXPECT_STREQ(row.text, buffer);
    }
}

/* One value as a case stores it below its key: a name (NULL: the default), a type, text. */
struct StoredValue {
    const char *name;
    DWORD type;
    std::string text;
};

/*
 * A value goes while it is one of ours (or, with no texts, whatever it holds), and its key
 * with it when nothing else is kept there; another program's value, or its key, stays.
 */
TEST_F(RedirectedMachine, RemoveValueAndEmptyKey)
{
    const char subKey[] = "Software\\Classes\\Arbolix.Test";
    const std::string ours = "\"C:\\Program Files\\Arbolix\\Arbolix.exe\",0";
    const char *oursTexts[] = {"", ours.c_str()};
    const std::string tooLong(REMOVED_TEXT_SIZE, 'x');
    const char *tooLongTexts[] = {tooLong.c_str()};
    const struct {
        const char *name;
        std::vector<StoredValue> stored; /* none: no key at all */
        const char *valueName;
        const char *const *texts;
        size_t count;
        bool subKeyBelow;
        LONG status;
        bool valueStays;
        bool keyStays;
    } rows[] = {
        {"ours, alone", {{NULL, REG_SZ, ours}}, NULL, oursTexts, 2, false, ERROR_SUCCESS, false,
         false},
        {"ours in another case",
         {{NULL, REG_SZ, "\"c:\\program files\\ARBOLIX\\arbolix.exe\",0"}}, NULL, oursTexts,
         2, false, ERROR_SUCCESS, false, false},
        {"ours, another value beside", {{NULL, REG_SZ, ours}, {"Other", REG_SZ, "x"}}, NULL,
         oursTexts, 2, false, ERROR_SUCCESS, false, true},
        {"ours, a key below", {{NULL, REG_SZ, ours}}, NULL, oursTexts, 2, true, ERROR_SUCCESS,
         false, true},
        {"another program's text", {{NULL, REG_SZ, "\"D:\\Other.exe\",0"}}, NULL, oursTexts, 2,
         false, ERROR_SUCCESS, true, true},
        {"an empty text matches nothing", {{NULL, REG_SZ, ""}}, NULL, oursTexts, 2, false,
         ERROR_SUCCESS, true, true},
        {"our text of another type", {{NULL, REG_EXPAND_SZ, ours}}, NULL, oursTexts, 2, false,
         ERROR_SUCCESS, true, true},
        {"a text too long to compare", {{NULL, REG_SZ, tooLong}}, NULL, tooLongTexts, 1, false,
         ERROR_SUCCESS, true, true},
        {"no texts: any value", {{"FirstRun", REG_SZ, "1"}}, "FirstRun", NULL, 0, false,
         ERROR_SUCCESS, false, false},
        {"no texts, no such value", {{"Other", REG_SZ, "x"}}, "FirstRun", NULL, 0, false,
         ERROR_FILE_NOT_FOUND, false, true},
        {"no key", {}, NULL, oursTexts, 2, false, ERROR_SUCCESS, false, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        RegDeleteTreeA(root, subKey);
        HKEY key = NULL;
        if (!row.stored.empty()) {
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, subKey, 0, NULL, 0, KEY_WRITE, NULL,
                                                     &key, NULL));
            for (const StoredValue &value : row.stored)
                ASSERT_EQ(ERROR_SUCCESS,
                          RegSetValueExA(key, value.name, 0, value.type,
                                         (const BYTE *)value.text.c_str(),
                                         (DWORD)value.text.size() + 1));
            RegCloseKey(key);
            if (row.subKeyBelow) {
                const std::string below = std::string(subKey) + "\\shell";
                ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, below.c_str(), 0, NULL, 0,
                                                         KEY_WRITE, NULL, &key, NULL));
                RegCloseKey(key);
            }
        }
        EXPECT_EQ(row.status,
                  RemoveValueAndEmptyKey(root, subKey, row.valueName, row.texts, row.count));
        bool keyThere = RegOpenKeyExA(root, subKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
        EXPECT_EQ(row.keyStays, keyThere);
        if (keyThere) {
            EXPECT_EQ(row.valueStays, RegQueryValueExA(key, row.valueName, NULL, NULL, NULL,
                                                       NULL) == ERROR_SUCCESS);
            RegCloseKey(key);
        }
    }
    RegDeleteTreeA(root, subKey);
}
