// SPDX-License-Identifier: MIT
// Where a window opens beside other open windows: one that would stand
// where another stands moves down and right, past each window in its way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QSettings>
#include <QWidget>
#include <vector>

#include "app/window/window_geometry.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(WindowPlaceTest, AWindowOpeningWhereOthersStandMovesPastEachOfThem) {
    const QPoint kept(100, 100);
    const QSize size(300, 200);
    const QPoint step(32, 32);
    // Windows of programs that are running (their process ids are alive).
    const std::vector<qint64> running = {1, static_cast<qint64>(::getppid())};
    struct Case {
        const char* what;
        std::vector<QPoint> others;
        QPoint expected;
    };
    const Case cases[] = {
        {"nobody there", {}, kept},
        {"one window there", {kept}, kept + step},
        {"a second one moved on already", {kept, kept + step}, kept + 2 * step},
        {"the second one listed first", {kept + step, kept}, kept + 2 * step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir state;
        ScopedEnv stateHome("XDG_STATE_HOME", state.Path().string());
        {
            // The folder's window closed at kept last time.
            QWidget before;
            before.move(kept);
            before.resize(size);
            CWindowGeometry(QStringLiteral("/work/folder")).Save(before);
        }
        {
            QSettings file(CWindowGeometry::StateFilePath(), QSettings::IniFormat);
            for (std::size_t i = 0; i < c.others.size(); ++i) {
                file.setValue(QStringLiteral("open/%1").arg(running[i]), QRect(c.others[i], size));
            }
        }
        QWidget window;
        CWindowGeometry geometry(QStringLiteral("/work/folder"));
        geometry.Restore(window, size);
        EXPECT_EQ(window.pos(), c.expected);
    }
}

}  // namespace
