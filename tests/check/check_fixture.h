// SPDX-License-Identifier: MIT
// What the headless-mode tests share: a fresh working directory, pages on
// 127.0.0.1, and a run of the mode with its two streams caught as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/check_mode.h"
#include "engine/watch_table.h"
#include "fetch/checksum.h"
#include "fetch/fetch_page.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

// A stream whose text can be read once it is closed.
class CaughtStream {
public:
    CaughtStream() : m_file(open_memstream(&m_data, &m_size)) {}
    ~CaughtStream() {
        Close();
        std::free(m_data);
    }
    CaughtStream(const CaughtStream&) = delete;
    CaughtStream& operator=(const CaughtStream&) = delete;

    std::FILE* File() const { return m_file; }
    std::string Close() {
        if (m_file != nullptr) {
            std::fclose(m_file);
            m_file = nullptr;
        }
        return std::string(m_data != nullptr ? m_data : "", m_size);
    }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    std::FILE* m_file;
};

class CheckModeTest : public ::testing::Test {
protected:
    struct Run {
        int exitCode;
        std::string out;
        std::string err;
    };

    Run RunCheck() {
        CaughtStream out;
        CaughtStream err;
        const int exitCode = RunCheckMode(out.File(), err.File());
        return {exitCode, out.Close(), err.Close()};
    }

    std::string IniPath() const { return m_dir.File("Tolvane.ini"); }
    std::string IniBytes() const { return TempDir::Read(IniPath()); }
    void WriteIni(const std::string& bytes) const { m_dir.Write("Tolvane.ini", bytes); }

    // The checksum a fetch of path gives now, fetched apart from the mode.
    WatchSlot ChecksumOf(const std::string& path) {
        std::vector<char> buffer(kPageBufferSize);
        int length = 0;
        EXPECT_EQ(FetchPage(server.Url(path).c_str(), buffer.data(), kPageBufferSize, &length),
                  kFetchOk);
        return PageChecksum(buffer.data(), length);
    }

    static std::string Section(int slot, WatchSlot checksum, const std::string& name,
                               const std::string& url) {
        return "[UrltoWatch_" + std::to_string(slot) + "]\nChksum=" + std::to_string(checksum) +
               "\nName=" + name + "\nURL=" + url + "\n";
    }
    // The free sections a save writes behind the entries.
    static std::string FreeSections(int from) {
        std::string text;
        for (int slot = from; slot < kWatchSlotCount; ++slot) {
            text += Section(slot, kFreeSlot, "", "");
        }
        return text;
    }

    LoopbackHttpServer server;
    TempDir m_dir;
    ScopedWorkingDir m_workingDir{m_dir.Path()};
};
