// SPDX-License-Identifier: MIT
// What the renderer's tests share: a stand-in for the browser that writes
// its process id (the id of its process group) to a file and then runs the
// real browser, pages on 127.0.0.1, and a check that a group has no live
// process left.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render/browser_lookup.h"
#include "render/page_renderer.h"
#include "tests/support/http_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// Collects the diagnostic lines of one page.
class CollectedLines : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string& line) override { text += line; }
    std::string text;
};

// Whether any process of group pgid is still running (a zombie waiting to
// be reaped by whoever adopted it runs no more).
inline bool GroupHasLiveProcess(pid_t pgid) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return false;
    }
    bool live = false;
    while (dirent* entry = readdir(proc)) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue;
        }
        // pid (comm) state ppid pgrp ...; comm may hold blanks and brackets.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        long group = 0;
        fields >> state >> ppid >> group;
        live = live || (group == pgid && state != 'Z' && state != 'X');
    }
    closedir(proc);
    return live;
}

class RenderTest : public ::testing::Test {
protected:
    // Bounds short enough for a table of hostile pages.
    static constexpr RenderBounds kQuick{3000, 500, 2000, 10000};

    void SetUp() override {
        std::string error;
        if (!FindBrowser(m_realBrowser, error)) {
            GTEST_SKIP() << error;
        }
        m_browser.emplace("TOLVANE_BROWSER", WriteStandIn("exec '" + m_realBrowser + "' \"$@\""));
    }

    // A browser stand-in: a shell script that notes its id, then runs body.
    std::string WriteStandIn(const std::string& body, const std::string& name = "browser") {
        const std::string path = m_dir.Write(
            name, "#!/bin/sh\necho $$ >> '" + m_dir.File("groups") + "'\n" + body + "\n");
        chmod(path.c_str(), 0755);
        return path;
    }
    void UseBrowser(const std::optional<std::string>& path) {
        m_browser.reset();
        m_browser.emplace("TOLVANE_BROWSER", path);
    }
    // Every browser group started so far.
    std::vector<pid_t> Groups() const {
        std::vector<pid_t> groups;
        std::istringstream in(TempDir::Read(m_dir.File("groups")));
        for (long id = 0; in >> id;) {
            groups.push_back(static_cast<pid_t>(id));
        }
        return groups;
    }
    void ExpectNoBrowserLeft() const {
        for (const pid_t group : Groups()) {
            EXPECT_FALSE(GroupHasLiveProcess(group)) << "browser group " << group;
        }
    }

    struct Rendered {
        int result = -1;
        std::string text;
        std::string lines;
        std::chrono::milliseconds took{};
    };
    Rendered Render(CPageRenderer& renderer, const std::string& url, unsigned capacity = 1u << 20,
                    const PageRules* rules = nullptr, const std::atomic<bool>* cancel = nullptr) {
        std::vector<char> buffer(capacity);
        CollectedLines lines;
        FetchOptions options;
        options.modernWeb = true;
        options.diagnostics = &lines;
        options.rules = rules;
        options.cancel = cancel;
        options.prompt = m_prompt;
        int length = 0;
        Rendered rendered;
        const auto start = std::chrono::steady_clock::now();
        rendered.result =
            renderer.RenderPage(url.c_str(), buffer.data(), capacity, &length, options);
        rendered.took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (rendered.result == kFetchOk) {
            rendered.text.assign(buffer.data(), static_cast<std::size_t>(length));
        }
        rendered.lines = lines.text;
        return rendered;
    }

    TempDir m_dir;
    ICredentialsPrompt* m_prompt = nullptr;  // for the pages Render reads
    std::string m_realBrowser;
    std::optional<ScopedEnv> m_browser;
    LoopbackHttpServer server;
};
