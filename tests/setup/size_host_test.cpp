/*
 * The stub budget on the build host, without Wine: the i686 setup's file less its payload
 * resource, found in the file by the packer's program-file code. It runs on every machine,
 * also where the setup itself cannot (size_test.cpp measures the same through the loader).
 */
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setup/budget.h"
#include "tools/packer/peimage.h"

TEST(SetupSize, StubStaysWithinItsBudgetInItsFile)
{
    const char *path = getenv("ARBOLIX_SETUP_EXE");
    ASSERT_TRUE(path && *path) << "ARBOLIX_SETUP_EXE names no setup";
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "cannot read " << path;
    std::vector<unsigned char> program((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    /* the budget is the i386 program's: its PE header names the machine 0x14c */
    ASSERT_GE(program.size(), 0x40u);
    size_t header = program[0x3c] | program[0x3d] << 8 | program[0x3e] << 16 |
                    (size_t)program[0x3f] << 24;
    ASSERT_LT(header + 6, program.size());
    EXPECT_EQ(0x14cu, program[header + 4] | program[header + 5] << 8u) << path;

    PayloadPlace place;
    ASSERT_EQ("", FindPayloadResource(program, place)) << path;
    size_t payload = place.size;
    ASSERT_GT(program.size(), payload);
    size_t stub = program.size() - payload;
    printf("%s: %zu bytes, payload resource %zu bytes, stub %zu bytes\n", path, program.size(),
           payload, stub);
    EXPECT_LE(stub, SETUP_STUB_BUDGET) << "the i686 setup without its payload resource has "
                                       << stub << " bytes, over its budget of "
                                       << SETUP_STUB_BUDGET << " bytes";
}
