#include <koCore/buffer.h>

#include "test_types.h"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>
#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using ko::Buffer;
using ko::ConstPixelIterator;
using ko::ConstRowIterator;
using ko::PixelIterator;
using ko::RowIterator;
using ko::test::Flaky;

template <class T>
class BufferTyped : public ::testing::Test {};
TYPED_TEST_SUITE(BufferTyped, ko::test::PixelTypes);

template <class T>
Buffer<T> counting(int size) {
    Buffer<T> b(size);
    for (int i = 0; i < size; ++i) {
        b[i] = static_cast<T>(i + 1);
    }
    return b;
}

TYPED_TEST(BufferTyped, ConstructionZeroFills) {
    const Buffer<TypeParam> b(7);
    EXPECT_EQ(b.size(), 7);
    for (int i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b.at(i), TypeParam(0));
    }
}

TYPED_TEST(BufferTyped, CopyIsDeep) {
    Buffer<TypeParam> a = counting<TypeParam>(4);
    Buffer<TypeParam> b(a);
    ASSERT_EQ(b.size(), 4);
    EXPECT_NE(b.data(), a.data());
    b[0] = TypeParam(9);
    EXPECT_EQ(a.at(0), TypeParam(1));
    EXPECT_EQ(b.at(3), TypeParam(4));
}

TYPED_TEST(BufferTyped, MoveLeavesSourceEmpty) {
    Buffer<TypeParam> a = counting<TypeParam>(5);
    const TypeParam* elements = a.data();
    Buffer<TypeParam> b(std::move(a));
    EXPECT_EQ(b.data(), elements);
    EXPECT_EQ(b.size(), 5);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(a.begin() == a.end());

    Buffer<TypeParam> c(2);
    c = std::move(b);
    EXPECT_EQ(c.data(), elements);
    EXPECT_EQ(c.size(), 5);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

struct AssignCase {
    int targetSize;
    int sourceSize;
};

std::ostream& operator<<(std::ostream& os, const AssignCase& c) {
    return os << c.targetSize << " from " << c.sourceSize;
}

class BufferCopyAssignment : public ::testing::TestWithParam<AssignCase> {};

TEST_P(BufferCopyAssignment, CopiesEveryElementAndKeepsEqualSizedArrays) {
    const AssignCase c = GetParam();
    Buffer<int> target(c.targetSize);
    target.fillSaturated(-5);
    const int* before = target.data();
    const Buffer<int> source = counting<int>(c.sourceSize);

    Buffer<int>& returned = (target = source);

    EXPECT_EQ(&returned, &target);
    ASSERT_EQ(target.size(), c.sourceSize);
    if (c.sourceSize == 0) {
        EXPECT_EQ(target.data(), nullptr);
    } else {
        EXPECT_NE(target.data(), source.data());
    }
    if (c.sourceSize == c.targetSize) {
        EXPECT_EQ(target.data(), before);
    }
    for (int i = 0; i < c.sourceSize; ++i) {
        EXPECT_EQ(target.at(i), i + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, BufferCopyAssignment,
                         ::testing::Values(AssignCase{10, 0}, AssignCase{4, 4}, AssignCase{3, 5},
                                           AssignCase{5, 3}, AssignCase{0, 3}, AssignCase{0, 0}));

TEST(Buffer, SelfAssignmentKeepsElements) {
    Buffer<double> b = counting<double>(3);
    const double* before = b.data();
    Buffer<double>& alias = b;
    b = alias;
    EXPECT_EQ(b.data(), before);
    EXPECT_EQ(b.at(2), 3.0);
}

TEST(Buffer, EmptyBuffer) {
    const Buffer<float> empty(0);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_TRUE(empty.begin() == empty.end());
    const Buffer<float> copy(empty);
    EXPECT_EQ(copy.size(), 0);
    EXPECT_TRUE(copy.begin() == copy.end());
}

TEST(Buffer, NegativeSizeFailsWithAllocationError) {
    EXPECT_THROW(Buffer<unsigned char>(-1), std::bad_alloc);
    EXPECT_THROW(Buffer<double>(INT_MIN), std::bad_alloc);
}

TEST(Buffer, FailedCopyAssignmentLeavesTargetIntact) {
    Buffer<Flaky> target(3);
    for (int i = 0; i < 3; ++i) {
        target[i].value = 10 + i;
    }
    const Flaky* before = target.data();
    const Buffer<Flaky> source(5);

    Flaky::constructionsLeft = 2;
    EXPECT_THROW(target = source, std::bad_alloc);
    Flaky::constructionsLeft = -1;

    EXPECT_EQ(target.size(), 3);
    EXPECT_EQ(target.data(), before);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(target[i].value, 10 + i);
    }
}

// fillSaturated(int): only narrowing fills are capped; negative values wrap into unsigned types.
struct FillCase {
    int value;
    double expected[6];  // per pixel type, in PixelTypes order
};

const FillCase kFillCases[] = {
    {5, {5, 5, 5, 5, 5, 5}},
    {300, {255, 300, 300, 300, 300, 300}},
    {-1, {255, 65535, -1, -1, -1, -1}},
    {70000, {255, 65535, 70000, 70000, 70000, 70000}},
    {-70000, {144, 61072, -70000, -70000, -70000, -70000}},
    {INT_MAX, {255, 65535, INT_MAX, INT_MAX, 2147483648.0, INT_MAX}},
};

TYPED_TEST(BufferTyped, FillSaturatedWithInt) {
    constexpr std::size_t column = ko::test::pixelTypeIndex<TypeParam>();
    for (const FillCase& c : kFillCases) {
        Buffer<TypeParam> b(4);
        b.fillSaturated(c.value);
        const TypeParam expected = static_cast<TypeParam>(c.expected[column]);
        for (int i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b.at(i), expected) << "value " << c.value << " element " << i;
        }
    }
}

TYPED_TEST(BufferTyped, FillSaturatedWithOwnTypeWritesTheValue) {
    Buffer<TypeParam> b(3);
    const TypeParam top = std::is_same_v<TypeParam, long> ? TypeParam(INT_MAX)
                                                          : std::numeric_limits<TypeParam>::max();
    b.fillSaturated(top);
    for (int i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b.at(i), top);
    }
}

TEST(Buffer, FillSaturatedCapsAtThirtyTwoBitsForLong) {
    Buffer<long> b(2);
    b.fillSaturated(long{1} << 40);
    EXPECT_EQ(b.at(0), 2147483647L);
    EXPECT_EQ(b.at(1), 2147483647L);
}

TEST(Buffer, FillSaturatedCapsInfinityAtLargestFloat) {
    Buffer<float> b(1);
    b.fillSaturated(std::numeric_limits<float>::infinity());
    EXPECT_EQ(b.at(0), std::numeric_limits<float>::max());
}

TYPED_TEST(BufferTyped, IteratorsServeTheStandardAlgorithms) {
    Buffer<TypeParam> b = counting<TypeParam>(6);
    EXPECT_EQ(std::distance(b.begin(), b.end()), 6);

    int steps = 0;
    for (auto it = b.begin(); it != b.end(); ++it) {
        ++steps;
    }
    EXPECT_EQ(steps, b.size());

    const Buffer<TypeParam>& cb = b;
    EXPECT_EQ(std::accumulate(cb.begin(), cb.end(), 0.0), 21.0);

    Buffer<TypeParam> copy(6);
    std::copy(cb.begin(), cb.end(), copy.begin());
    EXPECT_EQ(copy.at(5), TypeParam(6));

    const auto extremes = std::minmax_element(cb.begin(), cb.end());
    EXPECT_EQ(*extremes.first, TypeParam(1));
    EXPECT_EQ(*extremes.second, TypeParam(6));
    EXPECT_EQ(*std::max_element(b.begin(), b.end()), TypeParam(6));

    std::fill(b.begin(), b.end(), TypeParam(2));
    std::for_each(b.begin(), b.end(), [](TypeParam& v) { v = TypeParam(v + 1); });
    EXPECT_EQ(std::accumulate(cb.begin(), cb.end(), 0.0), 18.0);
}

TEST(PixelIterator, PlusLeavesTheIteratorAndPlusAssignMovesIt) {
    Buffer<int> b = counting<int>(8);
    PixelIterator<int> it = b.begin();
    const PixelIterator<int> ahead = it + 3;
    EXPECT_EQ(*it, 1);
    EXPECT_EQ(*ahead, 4);
    it += 3;
    EXPECT_TRUE(it == ahead);
    *it = 40;
    EXPECT_EQ(b.at(3), 40);

    const Buffer<int>& cb = b;
    ConstPixelIterator<int> cit = cb.end();
    const ConstPixelIterator<int> back = cit - 2;
    EXPECT_TRUE(cit == cb.end());
    EXPECT_EQ(*back, 7);
    cit -= 8;
    EXPECT_TRUE(cit == cb.begin());
    EXPECT_EQ(*(cit + std::int64_t{7}), 8);
}

TEST(RowIterator, StepsWholeRows) {
    Buffer<int> b = counting<int>(30);  // element i holds i + 1
    RowIterator<int> rows(0, 5, b.data());
    EXPECT_EQ(*(rows + 2).firstPixel(), 11);
    EXPECT_EQ(*((rows + 2).firstPixel() + 5), 16);
    rows += 4;
    EXPECT_EQ(*rows.firstPixel(), 21);

    ConstRowIterator<int> crow = ConstRowIterator<int>(0, 5, b.data()) + 1;
    std::vector<int> row(crow.firstPixel(), crow.endPixel());
    EXPECT_EQ(row, (std::vector<int>{6, 7, 8, 9, 10}));
}

TEST(Buffer, AtReadsTheLastElement) {
    const Buffer<unsigned short> b = counting<unsigned short>(4);
    EXPECT_EQ(b.at(b.size() - 1), 4);
}

#ifndef NDEBUG
TEST(BufferDeathTest, AtAssertsTheUpperBound) {
    const Buffer<float> b(4);
    EXPECT_DEATH(b.at(b.size()), "index < _size");
}
#endif

}  // namespace
