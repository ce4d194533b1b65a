#pragma once
// Tests that need what only POSIX systems give (fork, signals by number,
// FIFOs, ptys, setrlimit, preloaded libraries, mounts) are compiled there; on
// Windows each stands as a skip that says what it needs.
#include <gtest/gtest.h>

#define POSIX_ONLY_TEST(Suite, Name, Needs) \
  TEST(Suite, Name) { GTEST_SKIP() << "needs " Needs ", which Windows lacks"; }
#define POSIX_ONLY_TEST_F(Fixture, Name, Needs) \
  TEST_F(Fixture, Name) { GTEST_SKIP() << "needs " Needs ", which Windows lacks"; }
