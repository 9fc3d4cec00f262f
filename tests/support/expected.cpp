/* The tests' expected texts, built from the product's own definitions. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/identity.h"
#include "tests/support/testsupport.h"

// Formats into a fixed buffer of 4096 bytes; vsnprintf ends the text within it, so a longer one
// comes back cut to 4095 characters.
std::string Shown(const char *definition, ...)
{
    char text[4096];
    va_list values;
    va_start(values, definition);
    vsnprintf(text, sizeof text, definition, values);
    va_end(values);
    return text;
}

// Copies the text and turns each conversion into one '*', while "%%" becomes a plain '%': "Copied
// %d of 100%%" gives "Copied * of 100%".
std::string PatternOf(const char *definition)
{
    std::string pattern;
    for (const char *at = definition; *at; at++) {
        if (*at != '%') {
            pattern += *at;
            continue;
        }
        /* a conversion: flags, width and precision up to its letter */
        at++;
        if (*at == '%') {
            pattern += '%';
            continue;
        }
        // Only s, d and u end a conversion, so "%-5d" and "%lu" each leave a single '*'.
        while (*at && !strchr("sdu", *at))
            at++;
        // Stopping here keeps the loop's own step from moving past the terminating zero when the
        // text ends inside a conversion.
        if (!*at)
            break;
        pattern += '*';
    }
    return pattern;
}

std::string ProgressText(const std::string &name)
{
    return PROGRESS_ENTRY_PREFIX + name + PROGRESS_ENTRY_SUFFIX;
}

std::string EntryQuestion(const std::string &target, const char *reason)
{
    return Shown(ENTRY_NOT_INSTALLED_QUESTION, target.c_str(), reason);
}

std::string UninstallCommand(const std::string &installFolder)
{
    return "\"" + installFolder + "\\" UNINSTALL_FILE_NAME "\"";
}

std::string RuntimeInstallerPath(const std::string &folder)
{
    return folder + "\\" RUNTIME_INSTALLER_FILE_NAME;
}

std::string RuntimeInstallerStart(const std::string &installerPath)
{
    // The line feed matches the one the recorder appends after each command line.
    return "\"" + installerPath + "\" " RUNTIME_INSTALLER_SWITCH "\n";
}

std::string ShortcutIn(int csidl)
{
    return FolderOf(csidl) + "\\" SHORTCUT_FILE_NAME;
}
