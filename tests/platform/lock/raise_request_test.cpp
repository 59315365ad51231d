// SPDX-License-Identifier: MIT
#include "platform/raise_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Checks the one-line raise request both ways: tokens are made into lines and those lines parsed
// back, then malformed lines are refused. Both tests share this longest token; one more character
// drops the token when a line is built, but makes a received line no request at all.
const std::string kLongest(kMaxActivationTokenLength, 'k');

TEST(RaiseRequestTest, TokenTravelsOnlyWhenItFitsTheLine) {
    struct Case {
        std::string token;
        std::string line;
    };
    const Case cases[] = {
        {"", "raise\n"},
        {"2f2d8a9a67b35486ab5d683e4faa0562", "raise 2f2d8a9a67b35486ab5d683e4faa0562\n"},
        {"gnome-shell/Tolvane/2357-1-host_TIME123",
         "raise gnome-shell/Tolvane/2357-1-host_TIME123\n"},
        {kLongest, "raise " + kLongest + "\n"},
        {kLongest + "k", "raise\n"},
        {"two words", "raise\n"},
        {"line\nbreak", "raise\n"},
        {"tab\there", "raise\n"},
        {"caf\xc3\xa9", "raise\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RaiseRequestLine(c.token), c.line) << "token: " << c.token;
        // Whatever is sent is read back as the token that was passed.
        const std::optional<std::string> read = ParseRaiseRequest(c.line);
        ASSERT_TRUE(read.has_value()) << c.line;
        // A dropped token reads back as an empty string, which is still a request, unlike nullopt.
        EXPECT_EQ(*read, IsPassableActivationToken(c.token) ? c.token : "") << c.line;
    }
}

TEST(RaiseRequestTest, AnythingElseIsNoRequest) {
    // Near misses: the line end is required, case counts, and a blank must be followed by one
    // token.
    for (const std::string line :
         {"", "raise", "raise abc", "raised\n", "Raise\n", "raise \n", "raise  abc\n",
          "raise a b\n", " raise\n", "raise\r\n", "raisex\n"}) {
        EXPECT_FALSE(ParseRaiseRequest(line).has_value()) << '"' << line << '"';
    }
    EXPECT_FALSE(ParseRaiseRequest("raise " + kLongest + "k\n").has_value());
}

}  // namespace
