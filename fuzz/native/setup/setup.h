/*
 * What the payload code needs of the setup's shared helpers, for the native fuzz build: the
 * message-box styles and Prompt, answered by the fuzzer's own stub (prompt_stub.cpp).
 */
#ifndef ARBOLIX_FUZZ_SETUP_H
#define ARBOLIX_FUZZ_SETUP_H

#include <stdio.h>

typedef unsigned int UINT;

#define MB_OK 0x00000000u
#define MB_YESNOCANCEL 0x00000003u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONINFORMATION 0x00000040u
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

/* Formats the message like the setup's Prompt and answers OK; counts the calls. */
int Prompt(UINT style, const char *format, ...);

/* How many times Prompt was called since the last reset. */
int PromptCount(void);
void ResetPromptCount(void);

#endif
