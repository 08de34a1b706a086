// Quorvel tests — the sync tests' entry: one private PostgreSQL server for the test process.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/postgres_server.h"
#include <gtest/gtest.h>

namespace
{
    /** Starts the server before the first test and stops it after the last. */
    class PostgresEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { ASSERT_TRUE (PostgresServer::instance().start()); }
        void TearDown() override { PostgresServer::instance().stop(); }
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Without a server every test would only be skipped: that is a failure.
    if (! ::testing::GTEST_FLAG (list_tests) && ! PostgresServer::instance().start())
        return 1;

    ::testing::AddGlobalTestEnvironment (new PostgresEnvironment());
    return RUN_ALL_TESTS();
}
