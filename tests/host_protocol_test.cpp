#include "plugin/host_protocol.h"

#include <gtest/gtest.h>

#include <set>

namespace skitterun {
namespace {

// Each entry point has a byte of its own that names it back, and no other byte names one: a
// request the host cannot place is refused rather than taken for another call.
TEST(HostProtocol, EachEntryPointHasARequestByteOfItsOwn) {
  std::set<char> bytes;
  for (const TBrainEntry entry :
       {TBrainEntry::Reset, TBrainEntry::YouAreFacingAWall, TBrainEntry::YouAreNotFacingAWall}) {
    const char byte = RequestByte(entry);
    EXPECT_TRUE(bytes.insert(byte).second) << EntryName(entry);
    EXPECT_EQ(RequestEntry(byte), entry) << EntryName(entry);
  }
  for (int byte = -128; byte < 128; ++byte) {
    if (bytes.contains(static_cast<char>(byte))) continue;
    EXPECT_EQ(RequestEntry(static_cast<char>(byte)), TBrainEntry::None) << byte;
  }
}

}  // namespace
}  // namespace skitterun
