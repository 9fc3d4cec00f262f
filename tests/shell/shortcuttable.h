/*
 * The shortcut paths that the table of shortcut places gives, found by the shell's other
 * query, for the tests that a new row of the table is all that a reinstall and the
 * uninstaller need.
 */
#ifndef ARBOLIX_TESTS_SHELL_SHORTCUTTABLE_H
#define ARBOLIX_TESTS_SHELL_SHORTCUTTABLE_H

#include <string>
#include <vector>

#include "shell/internal.h"
#include "tests/support/testsupport.h"

/*
 * For each row of the table, its all-users and its user's folder (FolderOf, "" when the shell
 * has none) with its link name.
 */
inline std::vector<std::string> TableShortcutPaths()
{
    std::vector<std::string> paths;
    for (size_t kind = 0; const ShortcutPlace *place = GetShortcutPlace(kind); kind++)
        for (int csidl : {place->allUsersFolder, place->userFolder})
            paths.push_back(FolderOf(csidl) + "\\" + place->linkName);
    return paths;
}

#endif
