// SPDX-License-Identifier: MIT
// Header lines an unkind server sends, met wherever a fetch can meet them:
// the first fetch of a pass, a later entry of the same pass, a redirect hop,
// the resend after a credentials prompt, and the start-up update check, with
// the modern-web switch off and on. Each such entry ends as a failure or as
// a page, and the pass goes on to the next entry.
#include <cstdlib>
#include <string>

#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/hostile_headers.h"
#include "tests/support/http_server.h"

namespace {

ScriptedReply Challenge() {
    return ScriptedReply::Page("", 401, "WWW-Authenticate: Basic realm=\"members\"\r\n");
}

// Scripts every point of a fetch for one hostile answer.
void ServeHostile(LoopbackHttpServer& server, const std::string& answer) {
    server.ServePage("/page", "<p>ordinary</p>\n");
    server.ServePage("/other", "<p>another page</p>\n");
    for (const char* path : {"/first", "/later", "/target"}) {
        server.Serve(path, ScriptedReply::Raw(answer));
    }
    server.Serve("/moved",
                 ScriptedReply::Page("", 302, "Location: " + server.Url("/target") + "\r\n"));
    server.Serve("/members", {Challenge(), ScriptedReply::Raw(answer)});
}

TEST_F(CycleTest, HostileHeadersAtEveryPointOfAPassEndEachEntryAndThePassGoesOn) {
    LoopbackHttpServer server;
    const char* const paths[] = {"/first", "/page", "/later", "/moved", "/members", "/other"};
    window.m_prompt = [](const std::string&, const std::string&, std::string& user,
                         std::string& password) {
        user = "ann";
        password = "secret";
        return true;
    };
    for (const int modern : {0, 1}) {
        engine.SetModernWeb(modern);
        ASSERT_TRUE(RunWorkerToEnd());
        for (const HostileAnswer& hostile : HostileAnswers()) {
            SCOPED_TRACE(std::string(hostile.shape) + (modern != 0 ? ", modern" : ", plain"));
            ServeHostile(server, hostile.bytes);
            for (const char* path : paths) {
                engine.AddEntry(server.Url(path).c_str(), path);
            }
            window.m_statusHistory.clear();
            engine.StartCheckPass();
            ASSERT_TRUE(RunWorkerToEnd());
            EXPECT_TRUE(StatusShown("Status: now checking -> /other"));
            for (int row = 0; row < static_cast<int>(std::size(paths)); ++row) {
                SCOPED_TRACE(paths[row]);
                const bool fetched = engine.Slot(row) != kNewSlot;
                // A page flags its new entry (with the switch: becomes its
                // baseline); a failure leaves it new, with its reason.
                EXPECT_EQ(fetched, window.m_rows[static_cast<std::size_t>(row)].failure.empty());
                EXPECT_EQ(window.GetRowState(row),
                          fetched && modern == 0 ? kChangedState : kWatchedState);
            }
            for (const int ordinary : {1, 5}) {
                EXPECT_NE(engine.Slot(ordinary), kNewSlot);
            }
            EXPECT_EQ(server.RequestCount("/target"), 1);
            EXPECT_EQ(server.RequestCount("/members"), 2);
            while (window.RowCount() > 0) {
                window.SetRowState(0, kWatchedState);
                engine.RemoveEntry(0);
            }
            server.ClearRequests();
        }
    }
}

// The update check runs on the thread that fetched the last page; each
// hostile answer, met directly, behind a redirect or after the prompt,
// leaves it with a result and the next check works.
TEST_F(CycleTest, HostileHeadersInTheUpdateCheckLeaveItWithAResult) {
    LoopbackHttpServer server;
    window.m_prompt = [](const std::string&, const std::string&, std::string& user,
                         std::string& password) {
        user = "ann";
        password = "secret";
        return true;
    };
    for (const HostileAnswer& hostile : HostileAnswers()) {
        SCOPED_TRACE(hostile.shape);
        ServeHostile(server, hostile.bytes);
        for (const char* path : {"/page", "/first", "/moved", "/members", "/page"}) {
            SCOPED_TRACE(path);
            setenv("TOLVANE_UPDATE_URL", server.Url(path).c_str(), 1);
            const int updated = engine.CheckForUpdate();
            EXPECT_TRUE(updated == 0 || updated == 1);
        }
        EXPECT_EQ(server.RequestCount("/target"), 1);
        EXPECT_EQ(server.RequestCount("/members"), 2);
        server.ClearRequests();
    }
    unsetenv("TOLVANE_UPDATE_URL");
}

}  // namespace
