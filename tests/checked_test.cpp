/*
 * Checks 32-bit sums, differences and products at ordinary values and just outside the range.
 */
#include "base/checked.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/errors.h"

namespace skitterun {
namespace {

TEST(CheckedArithmetic, RaisesInsteadOfWrapping) {
  EXPECT_EQ(CheckedAdd(2, 3), 5);
  EXPECT_EQ(CheckedSub(-2, 3), -5);
  EXPECT_EQ(CheckedMul(-4, 10), -40);
  EXPECT_THROW(CheckedAdd(INT32_MAX, 1), TOverflowError);
  EXPECT_THROW(CheckedSub(INT32_MIN, 1), TOverflowError);
  // The product is 2^32, which would wrap to 0.
  EXPECT_THROW(CheckedMul(65536, 65536), TOverflowError);
}

}  // namespace
}  // namespace skitterun
