/*
 * The product's identity: its names, the files and registry entries it is known by, and the
 * texts its programs show. The setup, Arbolix.exe, Uninstall.exe, the tools and the tests
 * all take them from here, so this header includes nothing and uses only the preprocessor.
 * Lengths derived from these names use sizeof, never a counted number.
 */
#ifndef ARBOLIX_CORE_IDENTITY_H
#define ARBOLIX_CORE_IDENTITY_H

/* Names. */
#define PRODUCT_NAME "Arbolix"
#define PRODUCT_TITLE "Arbolix 1.60"
#define PRODUCT_VERSION "1.60"
/* the maker, as the version information and the list of programs name it */
#define PUBLISHER_NAME "Arbolix"
#define COPYRIGHT_NOTICE "Copyright (C) Arbolix"
/* the install folder's last name, below Program Files */
#define PRODUCT_FOLDER_NAME "Arbolix"
#define SETUP_CAPTION "Arbolix Setup"
#define SETUP_FILE_NAME "ArbolixSetup.exe"
/* the guard that lets one setup run at a time, in every session of the machine */
#define SETUP_GUARD_NAME "Global\\ArbolixSetup"
/* held by every uninstaller for its whole run, beside the guard: the guard is an uninstaller's */
#define REMOVAL_MARK_NAME "Global\\ArbolixRemoval"

/* Files in the install folder, and the shortcut in the programs and desktop folders. */
#define APPLICATION_FILE_NAME "Arbolix.exe"
#define UNINSTALL_FILE_NAME "Uninstall.exe"
#define LOG_FILE_NAME "Uninstall.cfg"
#define SHORTCUT_FILE_NAME "Arbolix.lnk"

/*
 * The longest name the run puts directly into the install folder, with its backslash: the
 * install folder's length bound leaves room for it.
 */
#define LONGEST_FOLDER_FILE_NAME "\\" UNINSTALL_FILE_NAME
#define LONGEST_FOLDER_FILE_NAME_LENGTH (sizeof LONGEST_FOLDER_FILE_NAME - 1)

/* The switch Arbolix.exe is started with once at the end of an install. */
#define FIRST_RUN_SWITCH "/install"

/*
 * The separate runtime installer that the setup starts from its own folder when the system
 * files are missing or older, and the switch it is started with.
 */
#define RUNTIME_INSTALLER_FILE_NAME "RuntimeSetup.exe"
#define RUNTIME_INSTALLER_SWITCH "/silent"

/* Registry: the removal entry and the document association below HKEY_LOCAL_MACHINE. */
#define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" PRODUCT_NAME
#define UNINSTALL_COMMAND_VALUE "UninstallString"
#define DISPLAY_NAME_VALUE "DisplayName"
#define DISPLAY_NAME PRODUCT_NAME
/* what the list of programs shows beside the name; the icon is the application's first one */
#define DISPLAY_VERSION_VALUE "DisplayVersion"
#define PUBLISHER_VALUE "Publisher"
#define DISPLAY_ICON_VALUE "DisplayIcon"
#define INSTALL_LOCATION_VALUE "InstallLocation"
#define ESTIMATED_SIZE_VALUE "EstimatedSize"
#define NO_MODIFY_VALUE "NoModify"
#define NO_REPAIR_VALUE "NoRepair"
#define APPLICATION_ICON_SUFFIX ",0"
#define DOCUMENT_EXTENSION_KEY "Software\\Classes\\.abx"
#define DOCUMENT_TYPE_NAME "Arbolix.Document"
/* the document type: its name in Explorer, its icon and the command that opens a document */
#define DOCUMENT_TYPE_KEY "Software\\Classes\\" DOCUMENT_TYPE_NAME
#define DOCUMENT_TYPE_DISPLAY_NAME "Arbolix Document"
#define DOCUMENT_ICON_KEY DOCUMENT_TYPE_KEY "\\DefaultIcon"
#define DOCUMENT_SHELL_KEY DOCUMENT_TYPE_KEY "\\shell"
#define DOCUMENT_OPEN_KEY DOCUMENT_SHELL_KEY "\\open"
#define DOCUMENT_OPEN_COMMAND_KEY DOCUMENT_OPEN_KEY "\\command"
#define DOCUMENT_OPEN_ARGUMENTS " \"%1\""

/* Registry: where Arbolix.exe records its first run, below HKEY_CURRENT_USER. */
#define FIRST_RUN_KEY "Software\\" PRODUCT_NAME
#define FIRST_RUN_VALUE "FirstRun"

/* Arbolix.exe's documents and window. */
#define DOCUMENT_SIGNATURE "Arbolix document"
#define FIRST_SAMPLE "Help\\Samples\\Welcome.abx"
#define WINDOW_CLASS "ArbolixWindow"
#define NOT_A_DOCUMENT_NOTICE "%.900s\ncannot be shown: it is not an Arbolix document."

/* The setup's texts; the %s are filled in by the phase that shows them. */
#define SETUP_RUNNING_NOTICE "Arbolix Setup is already running."
#define REMOVAL_RUNNING_NOTICE \
    "Arbolix is being removed. Please wait until it has finished, then run Arbolix Setup again."
#define BROWSE_TITLE "Please select the folder you want to install Arbolix"
#define CREATE_FOLDER_QUESTION "Folder %s does not exist.\n\nWould like to create it?"
#define FOLDER_NOT_FULL_NOTICE \
    "Folder %s is not a full path.\n\nPlease choose a folder that begins with a drive, " \
    "such as C:\\, or with a network share, such as \\\\server\\share."
#define FOLDER_TOO_LONG_NOTICE \
    "Folder %s is too long.\n\nPlease choose a folder whose name has at most %d characters."
#define FOLDER_SHARED_NOTICE \
    "Folder %s is shared with other programs.\n\nPlease choose a folder of its own, such as " \
    "%s\\Arbolix."
#define LOG_NOT_CREATABLE_QUESTION                                                      \
    "Unable to create %s.\nUninstalling Arbolix may no longer be done automatically.\n\n" \
    "Do you still want to install Arbolix?"
#define DAMAGED_PAYLOAD_NOTICE \
    "Unable to read installation data; the setup program may be damaged"
#define NOT_EXPANDED_NOTICE "Unable to decompress data"
#define ENTRY_NOT_INSTALLED_QUESTION                  \
    "Unable to install file %s.  Please make sure %s.\n\n" \
    "Do you want to continue installation anyway?"
#define ENTRY_IN_USE_REASON "all running applications are closed"
#define ENTRY_DISK_SPACE_REASON "there is enough free disk space"
#define RUNTIME_DOWNLOAD_QUESTION                    \
    "Your machine needs two important system files.\n" \
    "Would you like to download %s (625 KB) to install these files?"
#define PROGRESS_ENTRY_PREFIX "Installing "
#define PROGRESS_ENTRY_SUFFIX "..."
#define PROGRESS_SHORTCUTS "Creating shortcut..."
#define SHORTCUT_FAILED_NOTICE "Unable to create shortcut to %s"
#define INSTALL_COMPLETE_NOTICE \
    "Installation Complete!\n\nA shortcut to the Start menu %shas been created."
#define INSTALL_COMPLETE_DESKTOP "and to your desktop "

/* Uninstall.exe's texts. */
#define REMOVE_QUESTION "Do you want to remove Arbolix and all of its components?"
#define SETUP_RUNNING_REMOVAL_NOTICE \
    "Arbolix Setup is running. Please close it, then remove Arbolix again."
#define ALREADY_REMOVING_NOTICE "Arbolix is already being removed."
#define LOG_UNREAD_NOTE                                                                  \
    "The list of installed files could not be read, so the files of Arbolix may still be " \
    "on your computer.\n\n"
#define REMOVED_NOTICE "%sArbolix was removed from your computer."
#define SHARED_FOLDER_NOTE                                                                  \
    "Arbolix was installed into %s, a folder that other programs share, so its files there " \
    "cannot be told from theirs, and none of them was removed. They are listed in %s, for "  \
    "you to remove by hand.\n\n"
#define SHARED_REMOVED_NOTICE "%sThe registration and the shortcuts of Arbolix were removed."
#define PARTLY_REMOVED_NOTICE                                                             \
    "%sArbolix was removed from your computer, except for these items, which could not be " \
    "removed:\n\n%s%s"
#define MORE_NOT_REMOVED "...and %d more\n"
#define RESTART_NOTE "\n\nSome files will be removed when you restart your computer."
#define FINISH_REFUSED_NOTICE                                                               \
    "This program finishes the removal of Arbolix only when the uninstaller itself starts " \
    "it. Nothing was changed."

#endif
