// SPDX-License-Identifier: MIT
// What https fetches share: the process's one CA store, built once and again
// when its bundle changes, and the TLS sessions of one pass's share (never
// before or after it, and never for a host whose check failed in it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/ca_store.h"
#include "http/pass_share.h"
#include "tests/fetch/fetch_harness.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

FetchOptions Modern() {
    FetchOptions options;
    options.modernWeb = true;
    return options;
}

class TlsShareTest : public testing::Test {
protected:
    // The bundle file gets these certificates, with a modification time of
    // its own each time.
    void WriteBundle(const std::string& pem) {
        m_dir.Write("bundle.pem", pem);
        const auto when =
            std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++m_writes);
        std::filesystem::last_write_time(m_bundle, when);
    }
    static std::string Pem(const std::string& file) { return TempDir::Read(file); }
    // Fetches the page and says whether the server saw a resumed session.
    bool FetchResumed(LoopbackHttpServer& server) {
        server.ClearRequests();
        const FetchOutcome outcome = Fetch(server.Url("/p"), Modern());
        EXPECT_EQ(outcome.result, kFetchOk) << outcome.diagnostics;
        const auto requests = server.Requests("/p");
        return requests.size() == 1 && requests[0].tlsResumed;
    }

    TestCertificates m_certificates;
    TempDir m_dir;
    std::string m_bundle = m_dir.File("bundle.pem");
    int m_writes = 0;
    ScopedEnv m_variable{"CURL_CA_BUNDLE", m_bundle};
};

TEST_F(TlsShareTest, TheCaStoreIsBuiltOnceAndAgainWhenItsBundleChanges) {
    TestCertificates other;
    LoopbackHttpServer first(m_certificates.Trusted());
    LoopbackHttpServer second(other.Trusted());
    first.ServePage("/p", "<p>first</p>\n");
    second.ServePage("/p", "<p>second</p>\n");
    WriteBundle(Pem(m_certificates.CaFile()));
    const unsigned before = tolvane_http::CaStoreBuildCount();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Fetch(first.Url("/p"), Modern()).result, kFetchOk);
    }
    EXPECT_EQ(Fetch(second.Url("/p"), Modern()).diagnostics.rfind("Error: (60) ", 0), 0u);
    EXPECT_EQ(tolvane_http::CaStoreBuildCount(), before + 1);

    // The other CA in place of the first: the first server is refused now.
    WriteBundle(Pem(other.CaFile()));
    EXPECT_EQ(Fetch(first.Url("/p"), Modern()).diagnostics.rfind("Error: (60) ", 0), 0u);
    EXPECT_EQ(Fetch(second.Url("/p"), Modern()).text, "second\n");
    EXPECT_EQ(tolvane_http::CaStoreBuildCount(), before + 2);
}

TEST_F(TlsShareTest, ABundleReplacedByOneOfTheSameSizeAndTimeIsReadAgain) {
    // What a package update does: the new bundle written beside the old one
    // and renamed over it. Its size and time may well match the old one's.
    TestCertificates other;
    LoopbackHttpServer second(other.Trusted());
    second.ServePage("/p", "<p>second</p>\n");
    std::string first = Pem(m_certificates.CaFile());
    std::string replacement = Pem(other.CaFile());
    const std::size_t size = std::max(first.size(), replacement.size());
    first.resize(size, '\n');
    replacement.resize(size, '\n');
    WriteBundle(first);
    EXPECT_EQ(Fetch(second.Url("/p"), Modern()).diagnostics.rfind("Error: (60) ", 0), 0u);
    const std::string beside = m_dir.Write("bundle.pem.new", replacement);
    std::filesystem::last_write_time(beside, std::filesystem::last_write_time(m_bundle));
    std::filesystem::rename(beside, m_bundle);
    EXPECT_EQ(Fetch(second.Url("/p"), Modern()).text, "second\n");
}

TEST_F(TlsShareTest, ABundleThatCannotBeReadAnyMoreFailsTheFetchAndNamesIt) {
    LoopbackHttpServer server(m_certificates.Trusted());
    server.ServePage("/p", "<p>page</p>\n");
    const std::string missing = m_dir.File("missing.pem");
    struct Case {
        const char* what;
        std::function<void()> spoil;
        std::string named;
    } cases[] = {
        {"removed", [&] { std::filesystem::remove(m_bundle); }, m_bundle},
        {"emptied", [&] { WriteBundle(""); }, m_bundle},
        {"a damaged certificate after a good one",
         [&] {
             WriteBundle(Pem(m_certificates.CaFile()) +
                         "-----BEGIN CERTIFICATE-----\nMIIBAAIBAA==\n-----END CERTIFICATE-----\n");
         },
         m_bundle},
        {"a folder in its place",
         [&] {
             std::filesystem::remove(m_bundle);
             std::filesystem::create_directory(m_bundle);
         },
         m_bundle},
        {"the variable names a missing file", [&] { setenv("CURL_CA_BUNDLE", missing.c_str(), 1); },
         missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_bundle);
        setenv("CURL_CA_BUNDLE", m_bundle.c_str(), 1);
        WriteBundle(Pem(m_certificates.CaFile()));
        ASSERT_EQ(Fetch(server.Url("/p"), Modern()).text, "page\n");
        server.ClearRequests();
        c.spoil();
        // The store built before would still trust the server: it must not be used.
        const FetchOutcome outcome = Fetch(server.Url("/p"), Modern());
        EXPECT_EQ(outcome.result, kFetchFailed);
        EXPECT_EQ(outcome.diagnostics.rfind("Error: (77) ", 0), 0u) << outcome.diagnostics;
        EXPECT_NE(outcome.diagnostics.find(c.named), std::string::npos) << outcome.diagnostics;
        EXPECT_EQ(server.RequestCount("/p"), 0);
    }
}

// The CA's certificate with trust settings for servers, as a TRUSTED
// CERTIFICATE block.
std::string MarkedCa(const TestCertificates& certificates, const TempDir& dir, const char* mark) {
    const std::string out = dir.File(std::string("marked-") + (mark + 1) + ".pem");
    const std::string command = "openssl x509 -in '" + certificates.CaFile() + "' " + mark +
                                " serverAuth -trustout -out '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return TempDir::Read(out);
}

TEST_F(TlsShareTest, EveryCertificateOfTheBundleCountsAsItsBlockSays) {
    TestCertificates other;  // a CA of the same name, with a key of its own
    LoopbackHttpServer mine(m_certificates.Trusted());
    LoopbackHttpServer theirs(other.Trusted());
    mine.ServePage("/p", "<p>mine</p>\n");
    theirs.ServePage("/p", "<p>theirs</p>\n");
    const std::string system = TempDir::Read("/etc/ssl/certs/ca-certificates.crt");
    const std::string both = Pem(other.CaFile()) + Pem(m_certificates.CaFile());
    struct Case {
        const char* what;
        std::string bundle;
        LoopbackHttpServer* server;
        const char* outcome;  // the page's text, or the start of the failure
    } cases[] = {
        {"two CAs of one name: the first", both, &theirs, "theirs\n"},
        {"two CAs of one name: the second", both, &mine, "mine\n"},
        {"after the system's bundle", system + Pem(m_certificates.CaFile()), &mine, "mine\n"},
        {"trusted for servers", MarkedCa(m_certificates, m_dir, "-addtrust"), &mine, "mine\n"},
        {"rejected for servers", MarkedCa(m_certificates, m_dir, "-addreject"), &mine,
         "Error: (60) SSL peer certificate or SSH remote key was not OK: SSL certificate "
         "problem: certificate rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBundle(c.bundle);
        const FetchOutcome outcome = Fetch(c.server->Url("/p"), Modern());
        EXPECT_EQ(outcome.result == kFetchOk
                      ? outcome.text
                      : outcome.diagnostics.substr(0, std::strlen(c.outcome)),
                  c.outcome)
            << outcome.diagnostics;
    }
}

TEST_F(TlsShareTest, SessionsAreResumedOnlyWithinAPassShare) {
    WriteBundle(Pem(m_certificates.CaFile()));
    LoopbackHttpServer server(m_certificates.Trusted());
    server.ServePage("/p", "<p>page</p>\n");
    EXPECT_FALSE(FetchResumed(server));
    EXPECT_FALSE(FetchResumed(server));
    {
        const HttpPassShare share;
        EXPECT_FALSE(FetchResumed(server));
        EXPECT_TRUE(FetchResumed(server));
        EXPECT_TRUE(FetchResumed(server));
    }
    // The share ended with its pass, and its sessions with it.
    EXPECT_FALSE(FetchResumed(server));
    const HttpPassShare next;
    EXPECT_FALSE(FetchResumed(server));
}

TEST_F(TlsShareTest, AHostWhoseCheckFailedIsNotResumedForTheRestOfThePass) {
    LoopbackHttpServer server(m_certificates.SelfSigned());
    server.ServePage("/p", "<p>page</p>\n");
    const std::string trusted =
        Pem(m_certificates.CaFile()) + Pem(m_certificates.SelfSigned().certificateFile);
    {
        // Trusted from the start: the second handshake is resumed.
        WriteBundle(trusted);
        const HttpPassShare share;
        EXPECT_FALSE(FetchResumed(server));
        EXPECT_TRUE(FetchResumed(server));
    }
    WriteBundle(Pem(m_certificates.CaFile()));
    const HttpPassShare share;
    EXPECT_EQ(Fetch(server.Url("/p"), Modern()).diagnostics.rfind("Error: (60) ", 0), 0u);
    WriteBundle(trusted);
    EXPECT_FALSE(FetchResumed(server));
    EXPECT_FALSE(FetchResumed(server));
}

}  // namespace
