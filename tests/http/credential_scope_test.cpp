// SPDX-License-Identifier: MIT
// Where typed credentials may go, and the user information an address can
// carry: browsers end it at the authority's last "@", so a password may hold
// one (libcurl's own parser refuses such an address).
#include <gtest/gtest.h>

#include <string>

#include "http/url.h"

namespace {

// A refused address is only recorded as a failure, with the address as its message; the test goes
// on with whatever ParseUrl left in the result.
ParsedUrl Parsed(const char* url) {
    ParsedUrl parsed;
    EXPECT_TRUE(ParseUrl(url, parsed)) << url;
    return parsed;
}

// The host is compared without regard to case, and the port must stay the same, with one
// exception: http on 80 may move up to https on 443, whether the ports are written out or implied.
// So 8080 to 8080 fails once the scheme changes, and a step down from https to http fails even on
// port 443.
TEST(CredentialScopeTest, CredentialsGoOnlyToTheServerTheyWereTypedFor) {
    struct Case {
        const char* typedFor;
        const char* next;
        bool carried;
    } cases[] = {
        {"http://h.invalid/", "http://h.invalid/other", true},
        {"http://h.invalid/", "http://H.INVALID/other", true},
        {"http://h.invalid/", "https://h.invalid/", true},
        {"http://h.invalid:80/", "https://h.invalid:443/", true},
        {"http://h.invalid:8080/", "https://h.invalid/", false},
        {"http://h.invalid:8080/", "https://h.invalid:8080/", false},
        {"http://h.invalid/", "https://h.invalid:8443/", false},
        {"https://h.invalid/", "http://h.invalid/", false},
        {"https://h.invalid/", "http://h.invalid:443/", false},
        {"http://h.invalid:8080/", "http://h.invalid:8080/x", true},
        {"http://h.invalid:8080/", "http://h.invalid:8081/", false},
        {"http://h.invalid/", "http://g.invalid/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MayCarryCredentials(Parsed(c.typedFor), Parsed(c.next)), c.carried)
            << c.typedFor << " -> " << c.next;
    }
}

TEST(CredentialScopeTest, UserInformationEndsAtTheLastAt) {
    for (const char* url :
         {"http://u:p@q:r@h.invalid/", "http://u:p@q@h.invalid/", "http://u@v:w@x@h.invalid/"}) {
        const ParsedUrl parsed = Parsed(url);
        EXPECT_EQ(parsed.server, "h.invalid") << url;
        EXPECT_EQ(parsed.port, 80) << url;
        EXPECT_EQ(parsed.object, "/") << url;
        // The composed address spells out even the default port and carries no user information.
        EXPECT_EQ(ComposeUrl(parsed), "http://h.invalid:80/") << url;
    }
}

}  // namespace
