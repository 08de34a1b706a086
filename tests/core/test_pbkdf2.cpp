// SPDX-License-Identifier: GPL-3.0-or-later
// PBKDF2 modes at their fixed work factors. Expected keys were computed once with Python's
// hashlib.pbkdf2_hmac, an implementation independent of this project's.
#include "tests/core/core_test_support.h"

#include <gtest/gtest.h>

namespace
{
std::string pbkdf2_hex (const std::string& password, const std::string& salt, int mode)
{
    buffer_ptr p = from_text (password), s = from_text (salt);
    buffer_ptr out (quorvel_PKCS5_PBKDF2_HMAC_SHA (p.get(), s.get(), mode));
    return to_hex (out.get());
}

std::string bytes_0_to (int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i)
        bytes += (char) i;
    return bytes;
}
} // namespace

TEST (Pbkdf2, ModeOneIsTenThousandRoundsOfHmacSha1)
{
    EXPECT_EQ (pbkdf2_hex ("password", "salt", 1), "a2c2646186828474b754591a547c18f132d88d744c152655a470161a1a052135");
    EXPECT_EQ (pbkdf2_hex ("", "tamblor", 1), "6d68ff3646fdc0e468b3e058bb7a581b8fab7ebd9a6346ab302f1aaa0091a258");
    EXPECT_EQ (pbkdf2_hex ("key material", "tamblor", 1), "61c956764fe563d94ff970dca5f37a40cbe80ceea145e86f6f3411edb426c3a1");
    // A password longer than the HMAC block is hashed first; an empty salt is valid.
    EXPECT_EQ (pbkdf2_hex (bytes_0_to (100), "", 1), "088e8e2e73d23841f22c20bfeb6cf34eb28d8cd4aeccf1b51db9efe9346c7f56");
}

TEST (Pbkdf2, ModeTwoIsTenMillionRoundsOfHmacSha256)
{
    EXPECT_EQ (pbkdf2_hex ("password", "salt", 2), "3c0873fa17659d22450cfcc4a7dd8e51e66db276a0d594cc729baba5af5cedd8");
    EXPECT_EQ (pbkdf2_hex ("", "", 2), "ca6d5cb04d711747a2040e83980f2f2d9aa852c07bc27b16a6fa015f32d7bd49");
}

TEST (Pbkdf2, UnknownModeIsFatal)
{
    EXPECT_EXIT (pbkdf2_hex ("a", "b", 4), testing::ExitedWithCode (1), "");
}
