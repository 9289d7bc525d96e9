/*
 * Checks that identical() separates 0.0 from -0.0, which == takes as equal, also inside an array,
 * and still accepts two objects with the same members.
 */
#include "fuzz/support/identical_values.hpp"

#include <gtest/gtest.h>

namespace json {
namespace {

TEST(IdenticalValues, TellsApartWhatEqualityConflates) {
  EXPECT_EQ(Value(0.0), Value(-0.0));
  EXPECT_FALSE(identical(Value(0.0), Value(-0.0)));
  EXPECT_FALSE(identical(Value(Value::Array{Value(-0.0)}), Value(Value::Array{Value(0.0)})));
  Value::Object a{{"k", Value(1.5)}};
  Value::Object b{{"k", Value(1.5)}};
  EXPECT_TRUE(identical(Value(a), Value(b)));
  b["k"] = Value(std::uint64_t{1});
  EXPECT_FALSE(identical(Value(a), Value(b)));
}

}  // namespace
}  // namespace json
