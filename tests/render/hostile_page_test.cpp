// SPDX-License-Identifier: MIT
// Pages that try to keep the browser, leave the web or get read where they
// should not: each ends within its bound, as a page or as a failure with a
// reason, and leaves no browser behind.
#include <chrono>

#include "tests/render/render_fixture.h"

namespace {

using std::chrono::milliseconds;

struct HostileCase {
    const char* name;
    const char* page;  // the body of /start; "" when the case scripts /start itself
    int result;
    const char* expected;  // in the text on 0, in the diagnostic lines otherwise
    const char* absent;    // never in the text
    milliseconds bound;    // the most the page may take
};

// The quick bounds: settle 3 s, read 2 s. The bounds here leave room for
// the browser's own start and end on a loaded machine, and stay well below
// the real bounds (20 s and 10 s) that a page ignoring the quick ones would
// take.
const milliseconds kSettled{15000};
const milliseconds kSettledAndRead{17000};

const HostileCase kHostileCases[] = {
    {"NeverFinishingLoad", "", kFetchOk, "First part", nullptr, kSettled},
    {"EndlessScript", "<p>Busy</p><script>setTimeout(() => { for (;;) {} }, 0);</script>",
     kFetchFailed, "could not be read within 2 s", nullptr, kSettledAndRead},
    {"Dialogs",
     "<p id=t>Dialogs</p><script>alert(1); const c = confirm('c'); const p = prompt('p');"
     "window.onbeforeunload = () => 'stay';"
     "document.getElementById('t').textContent = 'answered ' + c + ' ' + p;</script>",
     kFetchOk, "answered false null", nullptr, kSettled},
    {"PopUp", "<p>Opener</p><script>const w = window.open('/popup'); </script>", kFetchOk, "Opener",
     "Pop-up text", kSettled},
    {"ScriptNavigation", "<p>First</p><script>location.href = '/second';</script>", kFetchOk,
     "Second page", "First", kSettled},
    {"MetaRefresh", "<meta http-equiv=refresh content='0; url=/second'><p>First</p>", kFetchOk,
     "Second page", "First", kSettled},
    {"EndlessNavigation", "<p>Again</p><script>location.href = '/start?' + Math.random();</script>",
     kFetchFailed, "redirects more than 5 times", nullptr, kSettled},
    {"FileAddress", "<p>Going</p><script>location.href = 'file:///etc/passwd';</script>",
     kFetchFailed, "file: address", nullptr, kSettled},
    {"DataAddress",
     "<p>Going</p><script>location.href = 'data:text/html,<p>root:x:0:0</p>';</script>",
     kFetchFailed, "data: address", nullptr, kSettled},
    {"ChromeAddress", "<p>Going</p><script>location.href = 'chrome://version';</script>",
     kFetchFailed, "chrome: address", nullptr, kSettled},
    {"Download", "<p>Stays</p><script>location.href = '/download';</script>", kFetchOk, "Stays",
     "download body", kSettled},
    {"Permissions",
     "<p id=t>asking</p><script>navigator.permissions.query({name: 'geolocation'}).then(s =>"
     "{ document.getElementById('t').textContent = 'geolocation ' + s.state; });"
     "Notification.requestPermission().then(s => { document.title = 'notifications ' + s; });"
     "</script>",
     kFetchOk, "geolocation denied", "granted", kSettled},
};

void PrintTo(const HostileCase& hostile, std::ostream* out) {
    *out << hostile.name;
}

class HostilePageTest : public RenderTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePageTest, EndsWithinItsBound) {
    const HostileCase& hostile = GetParam();
    if (*hostile.page != '\0') {
        server.ServePage("/start", std::string("<html><body>") + hostile.page + "</body></html>");
    } else {
        server.Serve("/start", ScriptedReply()
                                   .Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
                                         "<html><body><p>First part</p>")
                                   .Stall());
    }
    server.ServePage("/second", "<html><body><p>Second page</p></body></html>");
    server.ServePage("/popup", "<html><body><p>Pop-up text</p></body></html>");
    server.Serve("/download",
                 ScriptedReply::Page("download body", 200,
                                     "Content-Type: application/octet-stream\r\n"
                                     "Content-Disposition: attachment; filename=x.bin\r\n"));
    {
        CPageRenderer renderer(kQuick);
        const Rendered page = Render(renderer, server.Url("/start"));
        EXPECT_EQ(page.result, hostile.result) << page.lines << page.text;
        const std::string& where = page.result == kFetchOk ? page.text : page.lines;
        EXPECT_NE(where.find(hostile.expected), std::string::npos) << where;
        if (hostile.absent != nullptr) {
            EXPECT_EQ(page.text.find(hostile.absent), std::string::npos) << page.text;
        }
        EXPECT_EQ(page.text.find("root:"), std::string::npos);
        EXPECT_LT(page.took, hostile.bound);
        // The browser serves the next page after any of these.
        server.ServePage("/next", "<html><body><p>Next</p></body></html>");
        const Rendered next = Render(renderer, server.Url("/next"));
        EXPECT_EQ(next.text, "Next\n") << next.lines;
    }
    ExpectNoBrowserLeft();
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePageTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(RenderTest, MarkupOverThePageLimitDoesNotFit) {
    server.ServePage("/large", "<html><body><p>" + std::string(20000, 'x') + "</p></body></html>");
    CPageRenderer renderer(kQuick);
    const Rendered page = Render(renderer, server.Url("/large"), 8192);
    EXPECT_EQ(page.result, kFetchNoRoom);
    EXPECT_NE(page.lines.find("does not fit"), std::string::npos) << page.lines;
}

}  // namespace
