// SPDX-License-Identifier: MIT
// The end signals reach the UI thread through the event loop, each one
// once, and their earlier handling comes back when the catcher goes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>

#include "app/window/end_signals.h"

namespace {

void (*HandlerOf(int signal))(int) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(EndSignalsTest, EachSignalIsOneCallFromTheEventLoopAndTheOldHandlingComesBack) {
    signal(SIGHUP, SIG_IGN);  // an earlier handling of one of them, kept aside
    int calls = 0;
    {
        CEndSignals catcher;
        ASSERT_TRUE(catcher.Active());
        catcher.OnSignal([&] { ++calls; });
        std::raise(SIGTERM);
        std::raise(SIGHUP);
        std::raise(SIGINT);
        EXPECT_EQ(calls, 0) << "nothing runs inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 3; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 3);
    }
    EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    EXPECT_EQ(HandlerOf(SIGINT), SIG_DFL);
    signal(SIGHUP, SIG_DFL);
}

}  // namespace
