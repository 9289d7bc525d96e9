/*
 * Pins both forms of an error's text: a system code's description with its number, or the stored
 * message.
 */
#include "common/io.hpp"

#include <gtest/gtest.h>

namespace tarnhold {
namespace {

TEST(IoErrorText, NamesTheSystemMessageAndNumber) {
  EXPECT_EQ(IoError::from_errno(2).text(), "No such file or directory (os error 2)");
  EXPECT_EQ(IoError::other("Unknown frame descriptor").text(), "Unknown frame descriptor");
}

}  // namespace
}  // namespace tarnhold
