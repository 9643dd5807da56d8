/*
 * Checks how faults set on the request-logging layer are matched to requests, by opening one file
 * and reading its first byte three times.
 */
#include "platform/fake_os.h"
#include "platform/faulty_os.h"

#include <gtest/gtest.h>

namespace skeldarn {
namespace {

TEST(FaultyOs, FaultsCountOverAllRequestsOrOverOneKind) {
  FakeOs fake;
  FaultyOs os(fake);
  fake.addFile("A", "abc");
  os.failRequest(2, dos::kAccessDenied);
  // Counts by kind run beside the overall one: the open is request 1, the first read request 2,
  // and the second read, though request 3, is the second Read.
  os.failRequest(2, dos::kGeneralFailure, RequestKind::Read);
  auto handle = static_cast<std::uint16_t>(os.openFile("A", FileAccess::Read).value);
  std::uint8_t byte;
  EXPECT_EQ(os.readFile(handle, &byte, 1).errorCode, dos::kAccessDenied);
  EXPECT_EQ(os.readFile(handle, &byte, 1).errorCode, dos::kGeneralFailure);
  OsResult third = os.readFile(handle, &byte, 1);
  EXPECT_FALSE(third.failed());
  EXPECT_EQ(byte, 'a') << "failed requests have no effect";
  EXPECT_EQ(os.requestCount(), 4u);
}

}  // namespace
}  // namespace skeldarn
