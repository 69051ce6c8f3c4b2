#include <koImaging/exception.h>

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <string>

namespace {

using ko::Exception;
using ko::FileNotFoundException;

struct TextCase {
    const char* message;
    int line;
    const char* file;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << "line " << c.line; }

class ExceptionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExceptionText, ComposesMessageAndPlace) {
    const TextCase c = GetParam();
    const Exception e(c.message, c.line, c.file);
    EXPECT_STREQ(e.what(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ExceptionText,
    ::testing::Values(TextCase{"Bad input", -1, "", "Bad input"},
                      TextCase{"Bad input", -1, "reader.cpp", "Bad input"},
                      TextCase{"Bad input", -40, "reader.cpp", "Bad input"},
                      TextCase{"Bad input", 0, "reader.cpp",
                               "Bad input\nException thrown at line 0 in file reader.cpp"},
                      TextCase{"Bad input", 215, "reader.cpp",
                               "Bad input\nException thrown at line 215 in file reader.cpp"},
                      TextCase{"", 12, "", "\nException thrown at line 12 in file "},
                      TextCase{"Bad input", 3, nullptr,
                               "Bad input\nException thrown at line 3 in file "}));

TEST(Exception, DefaultIsEmpty) { EXPECT_STREQ(Exception().what(), ""); }

TEST(Exception, TextLivesInTheObjectAndSurvivesCopies) {
    const Exception e("Header broken", 7, "header.cpp");
    const char* first = e.what();
    EXPECT_EQ(e.what(), first);
    const Exception copy(e);
    EXPECT_STREQ(copy.what(), first);

    Exception assigned;
    assigned = e;
    EXPECT_STREQ(assigned.what(), first);
}

TEST(Exception, SetMessageComposesTheTextAgain) {
    Exception e("old", 5, "a.cpp");
    e.setMessage("new");
    EXPECT_STREQ(e.what(), "new\nException thrown at line 5 in file a.cpp");
}

TEST(FileNotFoundException, NamesThePathAndIsAnException) {
    const std::string path = "/data/missing image.tif";
    try {
        throw FileNotFoundException(path);
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Could not find file: /data/missing image.tif");
    }
    try {
        throw FileNotFoundException(path);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Could not find file: /data/missing image.tif");
    }
    const FileNotFoundException original(path);
    const FileNotFoundException copy(original);
    EXPECT_STREQ(copy.what(), original.what());
}

}  // namespace
