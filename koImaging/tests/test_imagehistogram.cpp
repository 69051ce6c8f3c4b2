#include <koImaging/imagehistogram.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using ko::ImageHistogram;

ImageHistogram counting(int bins) {
    ImageHistogram h(bins);
    for (int i = 0; i < bins; ++i) {
        h[i] = i + 1;
    }
    return h;
}

void expectEmpty(const ImageHistogram& h) {
    EXPECT_EQ(h.size(), 0);
    EXPECT_EQ(h.data(), nullptr);
}

TEST(ImageHistogram, BinsStartAtZero) {
    const ImageHistogram h(256);
    EXPECT_EQ(h.size(), 256);
    for (int i = 0; i < h.size(); ++i) {
        EXPECT_EQ(h.at(i), 0);
    }
}

TEST(ImageHistogram, CreateMakesAHeapHistogram) {
    const std::unique_ptr<ImageHistogram> h = ImageHistogram::create(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size(), 10);
    EXPECT_EQ(h->at(9), 0);
}

TEST(ImageHistogram, WithoutBinsSizeIsZeroAndDataNull) {
    expectEmpty(ImageHistogram());
    const ImageHistogram copy{ImageHistogram()};
    expectEmpty(copy);
}

TEST(ImageHistogram, BinsAreWritableThroughAConstHistogram) {
    const ImageHistogram h(4);
    h[2] = 7;
    h.data()[3] = 9;
    EXPECT_EQ(h.at(2), 7);
    EXPECT_EQ(h.at(3), 9);
}

TEST(ImageHistogram, CopiesAreDeep) {
    const ImageHistogram original = counting(5);
    ImageHistogram copy(original);
    copy[0] = 100;
    copy.data()[4] = 200;
    EXPECT_EQ(original.at(0), 1);
    EXPECT_EQ(original.at(4), 5);
    EXPECT_EQ(copy.at(1), 2);

    ImageHistogram assigned(2);
    ImageHistogram& returned = (assigned = original);
    EXPECT_EQ(&returned, &assigned);
    EXPECT_EQ(assigned.size(), 5);
    EXPECT_NE(assigned.data(), original.data());
    EXPECT_EQ(assigned.at(4), 5);

    assigned = ImageHistogram();
    expectEmpty(assigned);
}

TEST(ImageHistogram, SelfCopyAssignmentKeepsEveryCount) {
    ImageHistogram h = counting(6);
    const int* before = h.data();
    const ImageHistogram& alias = h;
    h = alias;
    EXPECT_EQ(h.data(), before);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(h.at(i), i + 1);
    }
}

TEST(ImageHistogram, MovesTakeTheBins) {
    ImageHistogram a = counting(8);
    const int* bins = a.data();
    ImageHistogram b(std::move(a));
    EXPECT_EQ(b.size(), 8);
    EXPECT_EQ(b.data(), bins);
    expectEmpty(a);

    a = ImageHistogram(3);  // usable again
    EXPECT_EQ(a.size(), 3);
    a[2] = 1;
    EXPECT_EQ(a.at(2), 1);

    ImageHistogram c(1);
    c = std::move(b);
    EXPECT_EQ(c.data(), bins);
    expectEmpty(b);

    ImageHistogram& alias = c;
    c = std::move(alias);
    EXPECT_EQ(c.data(), bins);
    EXPECT_EQ(c.at(7), 8);
}

#ifndef NDEBUG
TEST(ImageHistogramDeathTest, AtAssertsTheUpperBound) {
    const ImageHistogram h(4);
    EXPECT_DEATH(h.at(4), "index < _size");
}
#endif

}  // namespace
