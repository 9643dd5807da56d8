#pragma once
// The test fixture over a fresh FakeChannelSet.

#include <gtest/gtest.h>

#include "tests/fake_channel_set.h"

namespace skeldarn::testing {

class FakeChannels : public ::testing::Test, public FakeChannelSet {};

}  // namespace skeldarn::testing
