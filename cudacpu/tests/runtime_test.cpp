#include <cudacpu/cuda_runtime.h>
#include <gtest/gtest.h>

TEST(Runtime, Loads) { EXPECT_EQ(cudacpuVersion(), 1); }
