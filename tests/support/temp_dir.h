// SPDX-License-Identifier: MIT
// A fresh temporary folder for one test, removed with everything in it at
// the end of the test.
#pragma once

#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    // Writes bytes to a file in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Reads a whole file ("" when missing).
    static std::string Read(const std::string& path);

private:
    std::filesystem::path m_path;
};

// Runs the current thread in another working directory for one scope.
class ScopedWorkingDir {
public:
    explicit ScopedWorkingDir(const std::filesystem::path& dir);
    ~ScopedWorkingDir();

private:
    std::filesystem::path m_previous;
};
