/*
 * The allocator of the test programs, wrapped at link time (-Wl,--wrap=malloc,--wrap=free,
 * tests/support): the shipped code calls malloc and free as ever, and while a test has armed
 * the wrapper, it counts those calls, fails the one asked for and keeps what is not freed.
 */
#include <stdlib.h>
#include <string.h>

#include "tests/support/testsupport.h"

extern "C" void *__real_malloc(size_t size);
extern "C" void __real_free(void *block);

#define LIVE_BLOCKS 1024

static struct {
    int armed;
    int paused;
    int failAt;
    AllocationCount count;
    void *live[LIVE_BLOCKS];
    size_t sizes[LIVE_BLOCKS];
} allocations;

extern "C" void *__wrap_malloc(size_t size)
{
    if (!allocations.armed || allocations.paused)
        return __real_malloc(size);
    AllocationCount &count = allocations.count;
    if (++count.calls == allocations.failAt) {
        count.failed++;
        return NULL;
    }
    void *block = __real_malloc(size);
    if (!block)
        return NULL;
    int slot = 0;
    while (slot < LIVE_BLOCKS && allocations.live[slot])
        slot++;
    if (slot == LIVE_BLOCKS) {
        /* more blocks alive at once than a test of these few allocations can mean */
        count.untracked++;
        return block;
    }
    allocations.live[slot] = block;
    allocations.sizes[slot] = size;
    count.unfreed++;
    count.liveBytes += size;
    if (count.liveBytes > count.peakBytes)
        count.peakBytes = count.liveBytes;
    return block;
}

extern "C" void __wrap_free(void *block)
{
    if (block && allocations.armed) {
        for (int slot = 0; slot < LIVE_BLOCKS; slot++) {
            if (allocations.live[slot] == block) {
                allocations.live[slot] = NULL;
                allocations.count.unfreed--;
                allocations.count.liveBytes -= allocations.sizes[slot];
                break;
            }
        }
    }
    __real_free(block);
}

void ArmAllocations(int failAt)
{
    memset(&allocations, 0, sizeof allocations);
    allocations.failAt = failAt;
    allocations.armed = 1;
}

AllocationCount DisarmAllocations()
{
    AllocationCount count = allocations.count;
    /* blocks still alive stay with their owner; they are only no longer watched */
    memset(&allocations, 0, sizeof allocations);
    return count;
}

void PauseAllocations(int paused)
{
    allocations.paused = paused;
}
