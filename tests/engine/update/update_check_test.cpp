// SPDX-License-Identifier: MIT
// The start-up update check against a loopback update page: the checksum
// kept for the About box, the notice and its switch, and failing hosts that
// neither announce anything nor hold the start for long.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "tests/support/http_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr const char kUpdatePath[] = "/check_TLVN_update.html";
constexpr const char kUpdatePage[] =
    "<html><head><title>Tolvane</title></head>\r\n"
    "<body><p>Latest version: <b>0.830</b></p></body></html>\r\n";

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
            m_hadOld = true;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_hadOld) {
            setenv(m_name, m_old.c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::string m_old;
    bool m_hadOld = false;
};

// A port on 127.0.0.1 that is bound but does not listen: connecting is
// refused at once.
class RefusedPort {
public:
    RefusedPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~RefusedPort() { close(m_fd); }
    std::string Url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    int m_fd;
    int m_port = 0;
};

class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.ServePage(kUpdatePath, kUpdatePage);
        m_pageChecksum = ChecksumOfPage(m_server.Url(kUpdatePath));
    }

    // What PageChecksum gives for the page as the fetcher filters it.
    static int ChecksumOfPage(const std::string& url) {
        std::vector<char> buffer(kPageBufferSize);
        int length = 0;
        EXPECT_EQ(FetchPage(url.c_str(), buffer.data(), kPageBufferSize, &length), kFetchOk);
        return PageChecksum(buffer.data(), length);
    }

    // Loads an engine from a settings file holding settingsText.
    void LoadSettings(CWatchEngine& engine, const std::string& settingsText) {
        m_dir.Write("Tolvane.ini", settingsText);
        engine.LoadSettings();
    }

    LoopbackHttpServer m_server;
    int m_pageChecksum = 0;
    TempDir m_dir;
    ScopedWorkingDir m_workingDir{m_dir.Path()};
};

TEST_F(UpdateCheckTest, PageWithTheExpectedChecksumAnnouncesNothing) {
    ScopedEnv url("TOLVANE_UPDATE_URL", m_server.Url(kUpdatePath));
    ScopedEnv expected("TOLVANE_UPDATE_CHECKSUM", std::to_string(m_pageChecksum));
    CRecordingWindow window;
    CWatchEngine engine(window);
    LoadSettings(engine, "[Settings]\r\nTimerPeriod=0\r\n");
    m_server.ClearRequests();

    EXPECT_EQ(engine.CheckForUpdate(), 0);
    EXPECT_EQ(engine.UpdateChecksum(), m_pageChecksum);
    engine.AnnounceUpdate();
    EXPECT_TRUE(window.m_messages.empty());
    EXPECT_EQ(m_server.RequestCount(kUpdatePath), 2);
}

TEST_F(UpdateCheckTest, NewerPageIsAnnouncedUnlessSwitchedOff) {
    struct Case {
        const char* settings;
        bool announced;
    };
    const Case cases[] = {
        {"[Settings]\r\nUseSound=0\r\n", true},  // switch missing
        {"[Settings]\r\nDisableSWCheckUpdt=0\r\n", true},
        {"[Settings]\r\nDisableSWCheckUpdt=1\r\n", false},
        {"[Settings]\r\nDisableSWCheckUpdt=-4\r\n", false},
    };
    ScopedEnv url("TOLVANE_UPDATE_URL", m_server.Url(kUpdatePath));
    ScopedEnv expected("TOLVANE_UPDATE_CHECKSUM", std::to_string(m_pageChecksum + 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        CRecordingWindow window;
        CWatchEngine engine(window);
        LoadSettings(engine, c.settings);
        m_server.ClearRequests();

        engine.AnnounceUpdate();
        // Fetched and kept whatever the switch says.
        EXPECT_EQ(m_server.RequestCount(kUpdatePath), 1);
        EXPECT_EQ(engine.UpdateChecksum(), m_pageChecksum);
        ASSERT_EQ(window.m_messages.size(), c.announced ? 1u : 0u);
        if (c.announced) {
            const CRecordingWindow::Message& message = window.m_messages[0];
            EXPECT_EQ(message.text, "an update is available on tolvane website!");
            EXPECT_EQ(message.caption, "tolvane");
            EXPECT_EQ(message.icon, MessageIcon::Exclamation);
            EXPECT_TRUE(message.onTop);
        }
    }
}

// A 401 from the update host opens the update check's own prompt; what the
// user types is sent however long the typing took.
TEST_F(UpdateCheckTest, CredentialsTypedLateAtTheUpdatePromptAreStillSent) {
    class PromptingWindow : public CMemoryWindow {
    public:
        bool PromptCredentials(const std::string&, const std::string&, std::string&,
                               std::string&) override {
            ++entryPrompts;
            return false;
        }
        bool PromptUpdateCheckCredentials(const std::string&, const std::string&, std::string& user,
                                          std::string& password) override {
            ++updatePrompts;
            // Longer than the update check's limits: the user takes time to
            // type (the limits are short, so this is short too).
            std::this_thread::sleep_for(300ms);
            user = "alice";
            password = "s3cret";
            return true;
        }
        int entryPrompts = 0;
        int updatePrompts = 0;
    };
    m_server.Serve(kUpdatePath,
                   {ScriptedReply::Page("", 401, "WWW-Authenticate: Basic realm=\"updates\"\r\n"),
                    ScriptedReply::Page(kUpdatePage)});
    ScopedEnv url("TOLVANE_UPDATE_URL", m_server.Url(kUpdatePath));
    ScopedEnv expected("TOLVANE_UPDATE_CHECKSUM", std::to_string(m_pageChecksum));
    PromptingWindow window;
    CWatchEngine engine(window);
    FetchLimits quick;
    quick.connectTimeoutMs = quick.stallTimeoutMs = quick.totalTimeoutMs = 200;
    engine.SetFetchLimits(FetchLimits{}, quick);
    LoadSettings(engine, "[Settings]\r\nTimerPeriod=0\r\n");
    m_server.ClearRequests();

    EXPECT_EQ(engine.CheckForUpdate(), 0);
    EXPECT_EQ(engine.UpdateChecksum(), m_pageChecksum);
    EXPECT_EQ(window.updatePrompts, 1);
    EXPECT_EQ(window.entryPrompts, 0);
    const auto requests = m_server.Requests(kUpdatePath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
}

TEST_F(UpdateCheckTest, FailingHostsAnnounceNothingKeepTheChecksumAndEndSoon) {
    RefusedPort refused;
    UnacceptedPort unaccepted;
    m_server.Serve("/silent", ScriptedReply().Stall());
    m_server.Serve("/headers-only",
                   ScriptedReply().Send("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n").Stall());
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"connection refused", refused.Url(kUpdatePath)},
        {"never accepted", unaccepted.Url(kUpdatePath)},
        {"accepted, never answers", m_server.Url("/silent")},
        {"stalls in the body", m_server.Url("/headers-only")},
    };
    ScopedEnv expected("TOLVANE_UPDATE_CHECKSUM", std::to_string(m_pageChecksum + 1));
    // Short update limits, and the passes' own long ones: each failure must
    // end within the update check's limits.
    FetchLimits quick;
    quick.connectTimeoutMs = quick.stallTimeoutMs = quick.totalTimeoutMs = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordingWindow window;
        CWatchEngine engine(window);
        engine.SetFetchLimits(FetchLimits{}, quick);
        LoadSettings(engine, "[Settings]\r\nDisableSWCheckUpdt=0\r\n");
        {
            // A first check that succeeds sets the checksum the failure keeps.
            ScopedEnv url("TOLVANE_UPDATE_URL", m_server.Url(kUpdatePath));
            ASSERT_EQ(engine.CheckForUpdate(), 1);
        }
        window.m_messages.clear();
        ScopedEnv url("TOLVANE_UPDATE_URL", c.url);
        const auto start = std::chrono::steady_clock::now();
        engine.AnnounceUpdate();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(window.m_messages.empty());
        EXPECT_EQ(engine.UpdateChecksum(), m_pageChecksum);
        // The update limits end the fetch; the passes' limits would take
        // 15 s or more.
        EXPECT_LT(took, 5s);
    }
}

}  // namespace
