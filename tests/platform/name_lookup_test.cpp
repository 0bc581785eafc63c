#include "platform/name_lookup.h"

#include <gtest/gtest.h>

namespace rivu {
namespace {

TEST(LookupIPv4, DottedQuadsNamesAndFailures) {
  EXPECT_EQ(LookupIPv4("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(LookupIPv4("10.200.3.4"), "10.200.3.4");
  EXPECT_EQ(LookupIPv4("localhost"), "127.0.0.1");  // /etc/hosts, no network needed
  EXPECT_EQ(LookupIPv4(""), "");
  EXPECT_EQ(LookupIPv4("no-such-host.invalid"), "");  // .invalid never resolves
  EXPECT_EQ(LookupIPv4(std::string("local\0host", 10)), "");
}

}  // namespace
}  // namespace rivu
