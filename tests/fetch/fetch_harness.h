// SPDX-License-Identifier: MIT
// Runs FetchPage the way the program does (a 65536-byte page buffer) and
// captures what it wrote on the standard error stream.
#pragma once

#include <string>
#include <vector>

#include "fetch/fetch_page.h"

constexpr unsigned kPageBufferSize = 0x10000;
constexpr int kLengthUntouched = -12345;

struct FetchOutcome {
    int result = -1;
    int length = kLengthUntouched;  // as FetchPage left it
    std::string text;               // the buffer up to its first NUL, when the result is 0
    bool terminated = false;        // buffer[length] is a NUL (result 0 only)
    std::string diagnostics;        // everything written on stderr
};

FetchOutcome Fetch(const char* url, const FetchOptions& options = {},
                   unsigned capacity = kPageBufferSize);
inline FetchOutcome Fetch(const std::string& url, const FetchOptions& options = {},
                          unsigned capacity = kPageBufferSize) {
    return Fetch(url.c_str(), options, capacity);
}

// Limits short enough that a test of a misbehaving server ends quickly.
FetchOptions ShortLimits(long connectMs, long stallMs, long totalMs);

// A credentials prompt that answers as told and records how it was asked.
class FakePrompt : public ICredentialsPrompt {
public:
    FakePrompt(bool supply, std::string user = "", std::string password = "")
        : m_supply(supply), m_user(std::move(user)), m_password(std::move(password)) {}

    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override {
        ++calls;
        hosts.push_back(host);
        realms.push_back(realm);
        if (m_supply) {
            user = m_user;
            password = m_password;
        }
        return m_supply;
    }

    int calls = 0;
    std::vector<std::string> hosts;
    std::vector<std::string> realms;

private:
    bool m_supply;
    std::string m_user;
    std::string m_password;
};

// The number of lines in text (line feeds).
int CountLines(const std::string& text);
