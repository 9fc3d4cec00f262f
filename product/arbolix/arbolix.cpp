/*
 * Arbolix 1.60: shows an Arbolix document (.abx) in a window. Started with "/install" (as the
 * setup does once) it records its first run under HKEY_CURRENT_USER and exits without a window.
 *
 * An .abx document is text: the line "Arbolix document", header lines "Name: value" up to the
 * first blank line (only "Title" is read), then the outline, two blanks per level.
 */
#include <windows.h>

#include "core/identity.h"

#define MAX_DOCUMENT 65536
#define MAX_TITLE 128

/* the file as read, and its body with CR LF line ends, as the edit control wants them */
#define DOCUMENT_BUFFER_SIZE (MAX_DOCUMENT + 1 + 2 * MAX_DOCUMENT + 1)
static char windowTitle[MAX_TITLE + sizeof PRODUCT_TITLE + 3];
static HWND documentView;

/* Records the first run: "FirstRun" = the whole command line. Failures are passed over. */
static void RecordFirstRun(void)
{
    HKEY key = NULL;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, FIRST_RUN_KEY, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return;
    const char *commandLine = GetCommandLineA();
    RegSetValueExA(key, FIRST_RUN_VALUE, 0, REG_SZ, (const BYTE *)commandLine,
                   (DWORD)lstrlenA(commandLine) + 1);
    RegCloseKey(key);
}

/*
 * Reads path into documentBytes (MAX_DOCUMENT + 1 bytes), NUL-terminated; 0 when it cannot be
 * read or is longer than MAX_DOCUMENT.
 */
static int ReadDocumentFile(const char *path, char *documentBytes)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD length = 0;
    int ok = ReadFile(file, documentBytes, MAX_DOCUMENT + 1, &length, NULL) &&
             length <= MAX_DOCUMENT;
    CloseHandle(file);
    documentBytes[ok ? length : 0] = 0;
    return ok;
}

/* The next line of text at *cursor, its end (CR LF or LF) cut off; *cursor moves past it. */
static char *NextLine(char **cursor)
{
    char *line = *cursor;
    char *end = line;
    while (*end && *end != '\n')
        end++;
    *cursor = *end ? end + 1 : end;
    if (end > line && end[-1] == '\r')
        end--;
    *end = 0;
    return line;
}

/*
 * Copies text into documentText (at most twice as long) with CR LF line ends and each blank
 * of a line's indent doubled: in the proportional font two blanks hardly show a level.
 */
static void SetDocumentText(char *documentText, const char *text)
{
    char *out = documentText;
    int lineStart = 1;
    for (; *text; text++) {
        if (*text == '\n' && (out == documentText || out[-1] != '\r'))
            *out++ = '\r';
        else if (*text == ' ' && lineStart)
            *out++ = ' ';
        *out++ = *text;
        lineStart = *text == '\n' || (lineStart && *text == ' ');
    }
    *out = 0;
}

/*
 * Loads the document at path into buffer (DOCUMENT_BUFFER_SIZE bytes): its title into
 * windowTitle, and returns its outline as text for the edit control, inside buffer. A file
 * that cannot be read or is no Arbolix document is said so in the text.
 */
static const char *LoadDocument(const char *path, char *buffer)
{
    char *documentBytes = buffer;
    char *documentText = buffer + MAX_DOCUMENT + 1;
    lstrcpyA(windowTitle, PRODUCT_TITLE);
    char *cursor = documentBytes;
    if (!ReadDocumentFile(path, documentBytes) ||
        lstrcmpA(NextLine(&cursor), DOCUMENT_SIGNATURE) != 0) {
        wsprintfA(documentBytes, NOT_A_DOCUMENT_NOTICE, path);
        SetDocumentText(documentText, documentBytes);
        return documentText;
    }
    for (;;) {
        char *line = NextLine(&cursor);
        if (!*line)
            break;
        if (CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, line, 6, "Title:", 6) ==
            CSTR_EQUAL) {
            char *title = line + 6;
            while (*title == ' ')
                title++;
            char shown[MAX_TITLE];
            lstrcpynA(shown, title, MAX_TITLE);
            wsprintfA(windowTitle, "%s - %s", PRODUCT_TITLE, shown);
        }
    }
    SetDocumentText(documentText, cursor);
    return documentText;
}

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        documentView = CreateWindowExA(
            WS_EX_CLIENTEDGE, "EDIT", (const char *)((CREATESTRUCTA *)lParam)->lpCreateParams,
            WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
            0, 0, 0, 0, window, NULL, ((CREATESTRUCTA *)lParam)->hInstance, NULL);
        if (!documentView)
            return -1;
        SendMessageA(documentView, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), 0);
        return 0;
    case WM_SIZE:
        MoveWindow(documentView, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_SETFOCUS:
        SetFocus(documentView);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

/*
 * The document named on the command line, or the first sample. A quoted name ends at its
 * closing quote (the shell quotes each of several dropped files); an unquoted one is the
 * whole rest of the line, so that a name with blanks works without quotes too.
 */
static void DocumentPath(const char *arguments, char *path)
{
    if (*arguments) {
        int quoted = *arguments == '"';
        lstrcpynA(path, arguments + quoted, MAX_PATH);
        int length = 0;
        while (path[length] && !(quoted && path[length] == '"'))
            length++;
        path[length] = 0;
        return;
    }
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        length = 0;
    /* keep the folder and its backslash */
    while (length && path[length - 1] != '\\')
        length--;
    path[length] = 0;
    if (length + sizeof FIRST_SAMPLE <= MAX_PATH)
        lstrcatA(path, FIRST_SAMPLE);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show)
{
    const char *arguments = commandLine ? commandLine : "";
    while (*arguments == ' ' || *arguments == '\t')
        arguments++;
    if (lstrcmpiA(arguments, FIRST_RUN_SWITCH) == 0) {
        RecordFirstRun();
        return 0;
    }

    char *buffer = (char *)HeapAlloc(GetProcessHeap(), 0, DOCUMENT_BUFFER_SIZE);
    if (!buffer)
        return 0;
    char path[MAX_PATH];
    DocumentPath(arguments, path);
    const char *text = LoadDocument(path, buffer);

    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszClassName = WINDOW_CLASS;
    HWND window = NULL;
    if (RegisterClassA(&windowClass))
        window = CreateWindowExA(0, WINDOW_CLASS, windowTitle, WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, 560, 420, NULL, NULL, instance,
                                 (void *)text);
    if (window) {
        ShowWindow(window, show);
        UpdateWindow(window);
        MSG message;
        while (GetMessageA(&message, NULL, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    return 0;
}
