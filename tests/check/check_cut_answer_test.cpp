// SPDX-License-Identifier: MIT
// An answer cut short is never the page: the entry fails with the reason,
// its baseline (checksum, and with the modern-web switch the text's hash)
// stays as it was, and no text is kept for it.
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/watch_table.h"
#include "tests/check/check_fixture.h"
#include "tests/support/broken_h2_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/suite_certificates.h"

namespace {

class CheckCutAnswerTest : public WithSuiteCertificates<CheckModeTest> {
protected:
    int KeptFiles() const {
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_state.Path())) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        return files;
    }

    TempDir m_state;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
};

TEST_F(CheckCutAnswerTest, ACutAnswerFailsTheEntryAndKeepsItsBaseline) {
    using Break = BrokenHttp2Server::Break;
    LoopbackHttpServer secure(Certificates().Trusted());
    const std::string page = "<p>first part</p>\n";
    server.Serve("/headers", ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
    secure.Serve("/headers", ScriptedReply::Raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"));
    secure.Serve("/cut", ScriptedReply().Send("HTTP/1.1 200 OK\r\n\r\n" + page).Cut());
    struct Case {
        const char* what;
        bool modern;
        Break http2;  // for an empty url
        std::string url;
    } cases[] = {
        {"HTTP/2, oversize frame", true, Break::kOversizeFrame, ""},
        {"HTTP/2, bad padding", true, Break::kBadPadding, ""},
        {"HTTP/2, DATA on an idle stream", true, Break::kIdleStream, ""},
        {"headers never end, design mode", false, {}, server.Url("/headers")},
        {"headers never end, modern", true, {}, server.Url("/headers")},
        {"headers never end, https", true, {}, secure.Url("/headers")},
        {"no length, cut without close_notify", true, {}, secure.Url("/cut")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<BrokenHttp2Server> http2;
        std::string url = c.url;
        if (url.empty()) {
            http2 = std::make_unique<BrokenHttp2Server>(Certificates().Trusted(), c.http2, page);
            url = http2->Url("/page");
        }
        const std::string hash = c.modern ? "TextHash=0123456789abcdef\n" : "";
        // The hash was made by this text format, so it counts.
        const std::string format = "TextFormat=" + std::to_string(kTextFormat) + "\n";
        WriteIni(std::string("[Settings]\n") + (c.modern ? "ModernWeb=1\n" + format : "") +
                 Section(0, 12345, "Page", url) + hash);
        const Run run = RunCheck();
        EXPECT_EQ(run.out.rfind("failed\tPage\t" + url + "\tError: (", 0), 0u) << run.out;
        const std::string saved = IniBytes();
        EXPECT_NE(saved.find("\nChksum=12345\n"), std::string::npos) << saved;
        EXPECT_NE(saved.find(hash), std::string::npos) << saved;
        EXPECT_EQ(saved.find("Changed=1"), std::string::npos) << saved;
        EXPECT_EQ(KeptFiles(), 0);
    }
}

}  // namespace
