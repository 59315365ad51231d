// SPDX-License-Identifier: MIT
// What the settings tests share: a fresh working directory, an in-memory
// window, an engine over it, and the fixture files copied in as
// "Tolvane.ini".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/watch_engine.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"

class SettingsTest : public ::testing::Test {
protected:
    std::string IniPath() const { return m_dir.File("Tolvane.ini"); }
    std::string IniBytes() const { return TempDir::Read(IniPath()); }

    // Copies a file from the fixtures folder to the working directory.
    std::string UseFixture(const char* name) {
        return m_dir.Write("Tolvane.ini",
                           TempDir::Read(std::string(TOLVANE_SETTINGS_FIXTURES "/") + name));
    }

    // A second run of the program on the same working directory.
    void Restart() {
        m_engine.reset();
        m_window = std::make_unique<CRecordingWindow>();
        m_engine = std::make_unique<CWatchEngine>(*m_window);
        m_engine->LoadSettings();
    }

    CRecordingWindow& window() { return *m_window; }
    CWatchEngine& engine() { return *m_engine; }

    std::string Name(int row) { return Text(row, kNameColumn); }
    std::string Address(int row) { return Text(row, kAddressColumn); }

    TempDir m_dir;
    ScopedWorkingDir m_workingDir{m_dir.Path()};

private:
    std::string Text(int row, int column) { return m_window->GetRowText(row, column); }

    std::unique_ptr<CRecordingWindow> m_window = std::make_unique<CRecordingWindow>();
    std::unique_ptr<CWatchEngine> m_engine = std::make_unique<CWatchEngine>(*m_window);
};
