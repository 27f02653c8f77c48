/*
 * Checks the one piece of text a user gets for whatever was thrown. Each test hands a throwing
 * lambda to describeThrown, which catches it and passes the live exception to failureText, so the
 * tests compare finished text and not exception types. Lines are parted by "\r\n", and a missing
 * file or reason leaves no stray colon or blank line.
 */
#include "platform/facts/Failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

std::string describeThrown(const std::function<void()> &thrower)
{
    // The catch takes all types because one test throws an int. current_exception() has to be read
    // inside the handler, where the exception is still being handled.
    try {
        thrower();
    } catch (...) {
        return platform::facts::failureText(std::current_exception());
    }
    // Reached only if thrower returned normally. ADD_FAILURE works in a function that returns a
    // value, where a fatal ASSERT would not compile.
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

TEST(Describe, failureGivesItsSentenceThenFileAndReasonOnTheNextLine)
{
    struct Case {
        const char *name;
        platform::facts::Failure failure;
        const char *expected;
    };
    const Case cases[] = {
        {"sentence only", platform::facts::Failure("The help could not be opened"), "The help could not be opened"},
        {"with file and reason",
         platform::facts::Failure("The setting could not be saved", "/home/ann/.config/C.ini", "damaged"),
         "The setting could not be saved\r\n/home/ann/.config/C.ini: damaged"},
        {"file without reason", platform::facts::Failure("No such folder", "D:\\Gone"), "No such folder\r\nD:\\Gone"},
        {"reason without file", platform::facts::Failure("Drive not ready", {}, "no medium"),
         "Drive not ready\r\nno medium"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describeThrown([&] { throw c.failure; }), c.expected) << c.name;
}

TEST(Describe, subclassesAndSystemFailuresAreDescribedAsFailures)
{
    EXPECT_EQ(describeThrown([] { throw platform::facts::Cancelled("The copy was cancelled", "/old/Bibles"); }),
              "The copy was cancelled\r\n/old/Bibles");
    const std::string text = describeThrown([] { throw platform::facts::systemFailure("Cannot open", "/x", ENOENT); });
    // The reason's wording differs by system, so only the start is compared: rfind at position 0
    // is a starts-with test.
    EXPECT_EQ(text.rfind("Cannot open\r\n/x: ", 0), 0U) << text;
    EXPECT_GT(text.size(), std::string("Cannot open\r\n/x: ").size()) << "the system's reason is given";
}

TEST(Describe, otherErrorsGiveWhatTheySay)
{
    EXPECT_EQ(describeThrown([] { throw std::runtime_error("out of handles"); }), "out of handles");
    // An int has no what(), so the fixed sentence stands in.
    EXPECT_EQ(describeThrown([] { throw 42; }), "An unexpected error occurred");
}

} // namespace
