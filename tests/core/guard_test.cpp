/*
 * The guard that one setup or uninstaller at a time holds: who may claim it, whatever stands
 * under its name. The removal's mark is read in tests/setup (single_test.cpp), beside the
 * second setup that reads it, so that no case of another program raises it meanwhile.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/guard.h"
#include "core/identity.h"

namespace {

/* What stands under the guard's name before a program claims it. */
enum Holder { NOTHING, A_MUTEX, AN_EVENT, A_SEMAPHORE };

HANDLE Hold(Holder holder)
{
    switch (holder) {
    case A_MUTEX:
        return CreateMutexA(NULL, FALSE, SETUP_GUARD_NAME);
    case AN_EVENT:
        return CreateEventA(NULL, TRUE, FALSE, SETUP_GUARD_NAME);
    case A_SEMAPHORE:
        return CreateSemaphoreA(NULL, 1, 1, SETUP_GUARD_NAME);
    default:
        return NULL;
    }
}

/*
 * One case, its rows one after the other: each row holds the guard's name in its own way,
 * and a row beside another would meet that one's holder.
 */
TEST(SetupGuard, OnlyAFreeNameLetsAProgramRun)
{
    const struct {
        const char *name;
        Holder holder;
        int claimed;
    } rows[] = {
        {"nothing under the name", NOTHING, 1},
        {"a setup or an uninstaller holds the guard", A_MUTEX, 0},
        /* the system refuses a mutex under a name of another type (ERROR_INVALID_HANDLE) */
        {"an event under the name", AN_EVENT, 0},
        {"a semaphore under the name", A_SEMAPHORE, 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        HANDLE held = Hold(row.holder);
        ASSERT_TRUE(row.holder == NOTHING || held != NULL);
        ASSERT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS) << "a setup is running";
        HANDLE guard = (HANDLE)(ULONG_PTR)0x5a5a; /* filled, so that an unwritten one shows */
        int claimed = ClaimSetupGuard(&guard);
        EXPECT_EQ(claimed, row.claimed);
        if (claimed) {
            ASSERT_TRUE(guard != NULL);
            /* claimed for this process: a second claim meets it */
            HANDLE second = (HANDLE)(ULONG_PTR)0x5a5a;
            EXPECT_EQ(ClaimSetupGuard(&second), 0);
            EXPECT_TRUE(second == NULL);
            /* and the programs it starts do not inherit it */
            DWORD flags = HANDLE_FLAG_INHERIT;
            ASSERT_TRUE(GetHandleInformation(guard, &flags));
            EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
            CloseHandle(guard);
        } else {
            EXPECT_TRUE(guard == NULL);
        }
        if (held)
            CloseHandle(held);
        /* gone with its last handle: the next claim is free again */
        HANDLE after = NULL;
        EXPECT_EQ(ClaimSetupGuard(&after), 1);
        if (after)
            CloseHandle(after);
    }
}

} // namespace
