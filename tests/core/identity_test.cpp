/*
 * The texts the programs show and the names they and their registration are known by, word
 * for word. Every other test builds its expected texts from these definitions (Shown,
 * PatternOf), so that a word changed here is caught here.
 */
#include <string.h>

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"

namespace {

/* A definition by its name, and the words it must be. */
struct Words {
    const char *name;
    const char *definition;
    const char *words;
};
#define WORDS(definition, words) {#definition, definition, words}

void ExpectEachIsItsWords(std::initializer_list<Words> table)
{
    for (const Words &w : table)
        EXPECT_STREQ(w.definition, w.words) << w.name;
}

TEST(ShownTexts, EachDefinitionIsItsWords)
{
    ExpectEachIsItsWords({
        WORDS(NOT_A_DOCUMENT_NOTICE, "%.900s\ncannot be shown: it is not an Arbolix document."),
        WORDS(SETUP_RUNNING_NOTICE, "Arbolix Setup is already running."),
        WORDS(REMOVAL_RUNNING_NOTICE,
             "Arbolix is being removed. Please wait until it has finished, then run Arbolix "
             "Setup again."),
        WORDS(BROWSE_TITLE, "Please select the folder you want to install Arbolix"),
        WORDS(CREATE_FOLDER_QUESTION, "Folder %s does not exist.\n\nWould like to create it?"),
        WORDS(FOLDER_SHARED_NOTICE,
             "Folder %s is shared with other programs.\n\nPlease choose a folder of its own, "
             "such as %s\\Arbolix."),
        WORDS(FOLDER_NOT_FULL_NOTICE,
             "Folder %s is not a full path.\n\nPlease choose a folder that begins with a drive, "
             "such as C:\\, or with a network share, such as \\\\server\\share."),
        WORDS(FOLDER_TOO_LONG_NOTICE,
             "Folder %s is too long.\n\nPlease choose a folder whose name has at most %d "
             "characters."),
        WORDS(LOG_NOT_CREATABLE_QUESTION,
             "Unable to create %s.\nUninstalling Arbolix may no longer be done automatically."
             "\n\nDo you still want to install Arbolix?"),
        WORDS(DAMAGED_PAYLOAD_NOTICE,
             "Unable to read installation data; the setup program may be damaged"),
        WORDS(NOT_EXPANDED_NOTICE, "Unable to decompress data"),
        WORDS(ENTRY_NOT_INSTALLED_QUESTION,
             "Unable to install file %s.  Please make sure %s.\n\n"
             "Do you want to continue installation anyway?"),
        WORDS(ENTRY_IN_USE_REASON, "all running applications are closed"),
        WORDS(ENTRY_DISK_SPACE_REASON, "there is enough free disk space"),
        WORDS(RUNTIME_DOWNLOAD_QUESTION,
             "Your machine needs two important system files.\n"
             "Would you like to download %s (625 KB) to install these files?"),
        WORDS(PROGRESS_ENTRY_PREFIX, "Installing "),
        WORDS(PROGRESS_ENTRY_SUFFIX, "..."),
        WORDS(PROGRESS_SHORTCUTS, "Creating shortcut..."),
        WORDS(SHORTCUT_FAILED_NOTICE, "Unable to create shortcut to %s"),
        WORDS(INSTALL_COMPLETE_NOTICE,
             "Installation Complete!\n\nA shortcut to the Start menu %shas been created."),
        WORDS(INSTALL_COMPLETE_DESKTOP, "and to your desktop "),
        WORDS(REMOVE_QUESTION, "Do you want to remove Arbolix and all of its components?"),
        WORDS(SETUP_RUNNING_REMOVAL_NOTICE,
             "Arbolix Setup is running. Please close it, then remove Arbolix again."),
        WORDS(ALREADY_REMOVING_NOTICE, "Arbolix is already being removed."),
        WORDS(LOG_UNREAD_NOTE,
             "The list of installed files could not be read, so the files of Arbolix may still "
             "be on your computer.\n\n"),
        WORDS(REMOVED_NOTICE, "%sArbolix was removed from your computer."),
        WORDS(SHARED_FOLDER_NOTE,
             "Arbolix was installed into %s, a folder that other programs share, so its files "
             "there cannot be told from theirs, and none of them was removed. They are listed "
             "in %s, for you to remove by hand.\n\n"),
        WORDS(RESTART_NOTE, "\n\nSome files will be removed when you restart your computer."),
        WORDS(FINISH_REFUSED_NOTICE,
             "This program finishes the removal of Arbolix only when the uninstaller itself "
             "starts it. Nothing was changed."),
        WORDS(SHARED_REMOVED_NOTICE, "%sThe registration and the shortcuts of Arbolix were removed."),
        WORDS(PARTLY_REMOVED_NOTICE,
             "%sArbolix was removed from your computer, except for these items, which could "
             "not be removed:\n\n%s%s"),
        WORDS(MORE_NOT_REMOVED, "...and %d more\n"),
    });
}

/*
 * The programs the setup starts or registers, by the names and switches they answer to: a
 * runtime installer or an application of another name would not be found, and one started
 * with another switch would not run silently or would not record its first run.
 */
TEST(ProgramNames, EachDefinitionIsTheNameItIsKnownBy)
{
    ExpectEachIsItsWords({
        WORDS(RUNTIME_INSTALLER_FILE_NAME, "RuntimeSetup.exe"),
        WORDS(RUNTIME_INSTALLER_SWITCH, "/silent"),
        WORDS(APPLICATION_FILE_NAME, "Arbolix.exe"),
        WORDS(FIRST_RUN_SWITCH, "/install"),
        WORDS(UNINSTALL_FILE_NAME, "Uninstall.exe"),
        WORDS(PRODUCT_FOLDER_NAME, "Arbolix"),
    });
}

/* What the list of programs and Explorer show of the registration, and how its commands end. */
TEST(RegisteredTexts, EachDefinitionIsItsWords)
{
    ExpectEachIsItsWords({
        WORDS(DISPLAY_NAME, "Arbolix"),
        WORDS(PRODUCT_VERSION, "1.60"),
        WORDS(PUBLISHER_NAME, "Arbolix"),
        WORDS(APPLICATION_ICON_SUFFIX, ",0"),
        WORDS(DOCUMENT_TYPE_NAME, "Arbolix.Document"),
        WORDS(DOCUMENT_TYPE_DISPLAY_NAME, "Arbolix Document"),
        WORDS(DOCUMENT_OPEN_ARGUMENTS, " \"%1\""),
    });
}

/* The helpers that the expected texts go through: filled as printf fills, or left open. */
TEST(ShownTexts, FilledAsTheProgramsFillThemAndOpenAsPatterns)
{
    // An empty argument leaves nothing between the brackets, and %% comes out as a single percent
    // sign.
    EXPECT_EQ(Shown("%s<%s>%d%%", "a", "", -7), "a<>-7%");
    EXPECT_EQ(Shown("%.3s|", "abcdef"), "abc|");
    // The filled text is 502 characters long, so a helper that cut its result at 500 or fewer
    // would fail here.
    const std::string long500(500, 'x');
    EXPECT_EQ(Shown("[%s]", long500.c_str()), "[" + long500 + "]");
    // A conversion becomes one star together with its precision, so %.900s gives * and leaves no
    // digits behind. %% stays a literal percent sign, and two adjacent conversions give two stars,
    // not one.
    const struct {
        const char *definition;
        const char *pattern;
    } patterns[] = {
        {"plain", "plain"},
        {"%s", "*"},
        {"a %s b %d c %.900s d %% e %u", "a * b * c * d % e *"},
        {"%s%s", "**"},
        {"", ""},
    };
    for (const auto &p : patterns)
        EXPECT_EQ(PatternOf(p.definition), p.pattern) << p.definition;
}

} // namespace
