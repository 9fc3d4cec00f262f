/* The install run's clocks of a bench build (ARBOLIX_RUN_CLOCKS): where the run's time goes. */
#include <windows.h>
#include <stdio.h>

#include "core/core.h"

#define RUN_CLOCK_COUNT 32

struct RunClock {
    const char *step;
    LONGLONG ticks;
};

static RunClock clocks[RUN_CLOCK_COUNT];
static int clockCount;

/* Forgets the steps of a run that ended early, before it wrote them, and notes "run". */
void BeginRunClocks(void)
{
    clockCount = 0;
    NoteRunClock("run");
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

/*
 * Appends "seconds step" lines to the file that the environment's ARBOLIX_RUN_CLOCKS names.
 * The seconds are those of the performance counter, which every process of the machine reads
 * alike, so that a driver's own clock can be set beside them.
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
            unsigned long long ticks = (unsigned long long)clocks[i].ticks;
            WriteDecimal(out, ticks / perSecond, 1);
            fputc('.', out);
            WriteDecimal(out, ticks % perSecond * 1000000 / perSecond, 6);
            fputc(' ', out);
            fputs(clocks[i].step, out);
            fputc('\n', out);
        }
        fclose(out);
    }
    clockCount = 0;
}
