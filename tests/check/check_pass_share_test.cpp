// SPDX-License-Identifier: MIT
// A pass's https fetches share their TLS sessions: the second entry on the
// same server resumes the first one's session, and the next pass starts
// afresh.
#include "tests/check/check_fixture.h"
#include "tests/support/suite_certificates.h"

namespace {

class CheckPassShareTest : public WithSuiteCertificates<CheckModeTest> {};

TEST_F(CheckPassShareTest, APassResumesItsOwnTlsSessionsOnly) {
    LoopbackHttpServer secure(Certificates().Trusted());
    secure.ServePage("/a", "<p>a</p>\n");
    secure.ServePage("/b", "<p>b</p>\n");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        WriteIni("[Settings]\nModernWeb=1\n" + Section(0, kNewSlot, "A", secure.Url("/a")) +
                 Section(1, kNewSlot, "B", secure.Url("/b")));
        secure.ClearRequests();
        const Run run = RunCheck();
        SCOPED_TRACE(run.out + run.err);
        const auto requests = secure.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].tlsResumed);
        EXPECT_TRUE(requests[1].tlsResumed);
    }
}

}  // namespace
