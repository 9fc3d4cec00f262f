/* The install run's clocks of a bench build (ARBOLIX_RUN_CLOCKS): where the run's time goes. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "core/core.h"

#define RUN_CLOCK_COUNT 32

struct RunClock {
    const char *step;
    LONGLONG ticks;
};

static RunClock clocks[RUN_CLOCK_COUNT];
static int clockCount;

/* The steps of the payload phase's entries: the time of each summed over all entries. */
#define ENTRY_CLOCK_COUNT 12

struct EntryClock {
    const char *step;
    LONGLONG ticks;
    int times;
};

static EntryClock entryClocks[ENTRY_CLOCK_COUNT];
static int entryClockCount;
static LONGLONG entryMark; /* the end of the step before; 0 outside the payload phase */

/* Forgets the steps of a run that ended early, before it wrote them, and notes "run". */
void BeginRunClocks(void)
{
    clockCount = 0;
    entryClockCount = 0;
    entryMark = 0;
    NoteRunClock("run");
}

void BeginEntryClocks(void)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    entryMark = now.QuadPart;
}

void NoteEntryClock(const char *step)
{
    if (!entryMark)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    int i = 0;
    while (i < entryClockCount && strcmp(entryClocks[i].step, step) != 0)
        i++;
    if (i == ENTRY_CLOCK_COUNT)
        return;
    if (i == entryClockCount) {
        entryClocks[i].step = step;
        entryClocks[i].ticks = 0;
        entryClocks[i].times = 0;
        entryClockCount++;
    }
    entryClocks[i].ticks += now.QuadPart - entryMark;
    entryClocks[i].times++;
    entryMark = now.QuadPart;
}

void EndEntryClocks(void)
{
    entryMark = 0;
}

void NoteRunClock(const char *step)
{
    if (clockCount == RUN_CLOCK_COUNT)
        return;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    clocks[clockCount].step = step;
    clocks[clockCount].ticks = now.QuadPart;
    clockCount++;
}

/* Writes value in decimal, at least digits of them, without a formatter and its runtime. */
static void WriteDecimal(FILE *out, unsigned long long value, int digits)
{
    char text[24];
    int length = 0;
    do {
        text[length++] = (char)('0' + value % 10);
        value /= 10;
    } while (value || length < digits);
    while (length)
        fputc(text[--length], out);
}

/* Writes ticks of the performance counter as seconds, to the microsecond. */
static void WriteSeconds(FILE *out, unsigned long long ticks, unsigned long long perSecond)
{
    WriteDecimal(out, ticks / perSecond, 1);
    fputc('.', out);
    WriteDecimal(out, ticks % perSecond * 1000000 / perSecond, 6);
}

/*
 * Appends "seconds step" lines to the file that the environment's ARBOLIX_RUN_CLOCKS names.
 * The seconds are those of the performance counter, which every process of the machine reads
 * alike, so that a driver's own clock can be set beside them. Then one "seconds step times"
 * line for each step of the entries: its time summed over the times it was noted.
 */
void WriteRunClocks(void)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ARBOLIX_RUN_CLOCKS", path, sizeof path);
    FILE *out = length && length < sizeof path ? fopen(path, "a") : NULL;
    if (out) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        unsigned long long perSecond = (unsigned long long)frequency.QuadPart;
        for (int i = 0; i < clockCount; i++) {
            WriteSeconds(out, (unsigned long long)clocks[i].ticks, perSecond);
            fputc(' ', out);
            fputs(clocks[i].step, out);
            fputc('\n', out);
        }
        for (int i = 0; i < entryClockCount; i++) {
            WriteSeconds(out, (unsigned long long)entryClocks[i].ticks, perSecond);
            fputc(' ', out);
            fputs(entryClocks[i].step, out);
            fputc(' ', out);
            WriteDecimal(out, (unsigned long long)entryClocks[i].times, 1);
            fputc('\n', out);
        }
        fclose(out);
    }
    clockCount = 0;
    entryClockCount = 0;
}
