#include <gtest/gtest.h>

extern "C" int NvOptimusEnablementCuda;

TEST(KoGpu, ExportsOptimusSwitch) { EXPECT_EQ(NvOptimusEnablementCuda, 1); }
