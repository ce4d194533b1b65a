/*
 * Checks a point list that grows by a fixed step up to a hard limit. Errors are not thrown: a
 * failed call leaves a code in the list, which the tests read back and turn into a message. Init
 * starts the same object afresh with a new limit.
 */
#include "points/PointList.h"

#include <gtest/gtest.h>

namespace {

TEST(PointList, GrowsByItsStep) {
  TPointList L(0, 10);
  EXPECT_EQ(L.Limit(), 0);
  L.Insert({1, 2, 0});
  EXPECT_EQ(L.Limit(), 10);
  // With the point already in, these ten make eleven: the tenth fills the limit of 10 and the
  // eleventh raises it to 20.
  for (int I = 1; I < 11; ++I) L.Insert({double(I), 0, 0});
  EXPECT_EQ(L.Limit(), 20);
  EXPECT_EQ(L.Count(), 11);
  EXPECT_EQ(L.Failure(), 0);
  for (int I = 0; I < 11; ++I) EXPECT_EQ(L.At(I)->X, I == 0 ? 1.0 : double(I));  // insertion order
}

TEST(PointList, CapacityLimitAndOverflow) {
  TPointList L(20000, 10);
  EXPECT_EQ(L.Limit(), 16380);
  for (int I = 0; I < 16380; ++I) L.Insert({double(I), 0, 0});
  EXPECT_EQ(L.Failure(), 0);
  L.Insert({-1, -1, 0});
  EXPECT_EQ(L.Failure(), TPointList::OverflowError);
  EXPECT_EQ(L.Count(), 16380);
  EXPECT_EQ(L.At(16379)->X, 16379.0);
  // The literal is split because a hex escape takes every hex digit that follows, and the C of
  // Collection is one.
  EXPECT_EQ(TPointList::ErrorText(L.Failure()), "\x03" "Collection overflow error. Conversion stopped.");
}

TEST(PointList, IndexErrors) {
  TPointList L(3, 10);
  for (int I = 0; I < 3; ++I) L.Insert({0.5, -0.25, 0});
  EXPECT_EQ(L.At(3), nullptr);
  EXPECT_EQ(L.Failure(), TPointList::IndexError);
  L.Init(3, 10);
  EXPECT_EQ(L.At(-1), nullptr);
  EXPECT_EQ(L.Failure(), TPointList::IndexError);
  EXPECT_EQ(TPointList::ErrorText(-1), "\x03" "Collection index error. Conversion stopped.");
  EXPECT_EQ(TPointList::ErrorText(-7), "\x03" "Collection memory problem. Conversion stopped.");
}

TEST(PointList, ReusedStorageStartsEmpty) {
  TPointList L(8191, 10);
  for (int I = 0; I < 8191; ++I) L.Insert({double(I), double(-I), 0});
  L.Init(2, 10);
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Limit(), 2);
  L.Insert({7, 8, 0});
  const TXyzPoint* P = L.At(0);
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(P->X, 7);
  EXPECT_EQ(P->Y, 8);
  EXPECT_EQ(P->Z, 0);
  // Index 1 is within the limit of 2 and held a point before Init, yet it is refused: Count bounds
  // the access, not Limit.
  EXPECT_EQ(L.At(1), nullptr);
}

}  // namespace
