// SPDX-License-Identifier: MIT
// The check pass's worker runs on a small stack of its own. A pass with the
// modern-web switch on goes through the deepest code a fetch has: name
// resolution through the C library, a redirect, a TLS handshake and a
// compressed body. Run on a worker of the size the engine gives it, with
// its stack painted beforehand, such a pass leaves at least half of the
// stack untouched.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fetch/checksum.h"
#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/compressed_body.h"
#include "tests/support/http_server.h"

namespace {

constexpr unsigned char kPaint = 0xA5;

// The stack of the worker started last, painted before the thread starts.
struct PaintedStack {
    unsigned char* base = nullptr;
    std::size_t size = 0;
};
PaintedStack g_stack;

// Starts the worker on a stack of the size asked for, painted, whose
// memory outlives the thread so that it can be read afterwards. The C
// library keeps the thread's own data at the top of it, as it does on a
// stack it makes.
int CreateOnPaintedStack(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                         void* argument) {
    std::size_t size = 0;
    pthread_attr_getstacksize(attributes, &size);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return ENOMEM;
    }
    g_stack = {static_cast<unsigned char*>(memory), size};
    std::memset(memory, kPaint, size);
    pthread_attr_t own;
    pthread_attr_init(&own);
    pthread_attr_setstack(&own, memory, size);
    const int result = pthread_create(thread, &own, start, argument);
    pthread_attr_destroy(&own);
    return result;
}

// How many bytes at the stack's far end were never written.
std::size_t UntouchedBytes() {
    std::size_t untouched = 0;
    while (untouched < g_stack.size && g_stack.base[untouched] == kPaint) {
        ++untouched;
    }
    return untouched;
}

TEST_F(CycleTest, AModernWebHttpsPassLeavesHalfOfTheWorkersStackFree) {
    TestCertificates certificates;
    setenv("CURL_CA_BUNDLE", certificates.CaFile().c_str(), 1);
    LoopbackHttpServer secure(certificates.Trusted());
    LoopbackHttpServer plain;
    std::string page;
    for (int i = 0; i < 2000; ++i) {
        page += "<p>Line " + std::to_string(i) + " of the <b>notices</b></p>\n";
    }
    secure.Serve("/page",
                 ScriptedReply::Page(Compressed(page, 15 + 16), 200,
                                     "Content-Encoding: gzip\r\nContent-Type: text/html\r\n"));
    // "localhost" is looked up through the C library; the redirect leads to https.
    plain.Serve("/moved",
                ScriptedReply::Page("", 302, "Location: " + secure.Url("/page") + "\r\n"));
    engine.SetModernWeb(1);
    ASSERT_TRUE(RunWorkerToEnd());
    engine.AddEntry(("http://localhost:" + std::to_string(plain.Port()) + "/moved").c_str(),
                    "secure");

    SetWorkerThreadCreate(&CreateOnPaintedStack);
    engine.StartCheckPass();
    ASSERT_TRUE(RunWorkerToEnd());
    engine.EndWorker();  // joins the worker, so its stack can be unmapped
    SetWorkerThreadCreate(nullptr);
    unsetenv("CURL_CA_BUNDLE");

    EXPECT_EQ(secure.RequestCount("/page"), 1);
    EXPECT_NE(engine.Slot(0), kNewSlot) << "the page was fetched";
    ASSERT_NE(g_stack.base, nullptr);
    const std::size_t untouched = UntouchedBytes();
    std::printf("worker stack: %zu bytes, %zu never touched\n", g_stack.size, untouched);
    EXPECT_GE(untouched, g_stack.size / 2);
    munmap(g_stack.base, g_stack.size);
}

}  // namespace
