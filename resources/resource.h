/*
 * Resource identifiers of the setup's dialogs and icon: the setup, the packer (which checks a
 * stub for its dialogs) and the test robot take them from here.
 */
#ifndef ARBOLIX_RESOURCES_RESOURCE_H
#define ARBOLIX_RESOURCES_RESOURCE_H

#define IDD_SETUP 101
#define IDI_SETUP 102
#define IDD_PROGRESS 103

#define IDC_FOLDER 1000
#define IDC_BROWSE 1001
#define IDC_DESKTOP 1002
#define IDC_STATUS 1003

#endif
