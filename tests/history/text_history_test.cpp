// SPDX-License-Identifier: MIT
// The store of kept page texts on its own: what it keeps, what it lets go,
// where it keeps it, and how it gets past a damaged store.
#include "history/text_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Errors written to a memory stream, readable at any time.
class CaughtErrors {
public:
    CaughtErrors() : m_file(open_memstream(&m_data, &m_size)) {}
    ~CaughtErrors() {
        std::fclose(m_file);
        std::free(m_data);
    }
    CaughtErrors(const CaughtErrors&) = delete;
    CaughtErrors& operator=(const CaughtErrors&) = delete;
    std::FILE* File() const { return m_file; }
    std::string Text() {
        std::fflush(m_file);
        return std::string(m_data != nullptr ? m_data : "", m_size);
    }

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    std::FILE* m_file;
};

class TextHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { history.SetSettingsFolder(m_settings.Path().string()); }

    std::vector<std::uint64_t> Numbers(const std::string& of) {
        std::vector<std::uint64_t> numbers;
        for (const KeptText& version : history.Versions(of)) {
            numbers.push_back(version.number);
        }
        return numbers;
    }
    std::string Text(const std::string& of, std::uint64_t number) {
        std::string text;
        EXPECT_TRUE(history.Read(of, number, text)) << of << " " << number;
        return text;
    }
    // The files of the store's folder, its sub-folders' included.
    std::vector<fs::path> StoreFiles() {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(history.Folder())) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    TempDir m_state;
    TempDir m_settings;
    ScopedEnv m_stateHome{"XDG_STATE_HOME", m_state.Path().string()};
    CaughtErrors errors;
    CTextHistory history{errors.File()};
    const std::string key = EntryHistoryKey("http://127.0.0.1/page", "", false);
};

TEST_F(TextHistoryTest, KeepsTheNewestTenVersionsEachWithItsTime) {
    for (int i = 1; i <= 12; ++i) {
        ASSERT_TRUE(history.Keep(key, "text " + std::to_string(i) + "\n", 1000 + i));
    }
    const std::vector<KeptText> versions = history.Versions(key);
    ASSERT_EQ(versions.size(), 10u);
    EXPECT_EQ(versions.front().number, 3u);
    EXPECT_EQ(versions.front().when, 1003);
    EXPECT_EQ(versions.back().number, 12u);
    EXPECT_EQ(versions.back().when, 1012);
    EXPECT_EQ(versions.back().bytes, 8u);
    EXPECT_EQ(Text(key, 3), "text 3\n");
    EXPECT_EQ(Text(key, 12), "text 12\n");
    std::string gone;
    EXPECT_FALSE(history.Read(key, 2, gone));
    EXPECT_EQ(errors.Text(), "");
}

// A text is read back byte for byte whatever blanks it begins or ends
// with, and keeping it again writes nothing.
TEST_F(TextHistoryTest, TextsOfAnyBlanksRoundTrip) {
    const std::string texts[] = {"",         " ",          "\n",         "\n\n\n",
                                 "\nbody\n", "\n\n  body", "body\n\n\n", " \t\r\n "};
    int page = 0;
    for (const std::string& text : texts) {
        const std::string of =
            EntryHistoryKey("http://127.0.0.1/" + std::to_string(++page), "", false);
        ASSERT_TRUE(history.Keep(of, text, 100)) << testing::PrintToString(text);
        ASSERT_TRUE(history.Keep(of, text, 200)) << testing::PrintToString(text);
        const std::vector<KeptText> versions = history.Versions(of);
        ASSERT_EQ(versions.size(), 1u) << testing::PrintToString(text);
        EXPECT_EQ(versions.front().bytes, text.size());
        EXPECT_EQ(Text(of, 1), text);
    }
    EXPECT_EQ(errors.Text(), "");
}

// A file as the first kept texts were written: the same header, a text that
// begins with a line break.
TEST_F(TextHistoryTest, FilesOfTheFirstFormatStillRead) {
    ASSERT_TRUE(history.Keep(key, "placeholder", 100));
    const std::vector<fs::path> files = StoreFiles();
    ASSERT_EQ(files.size(), 1u);
    const fs::path old = files.front().parent_path() / "0000000007-1700000000.text";
    m_state.Write(fs::relative(old, m_state.Path()).string(),
                  "tolvane kept text 1\nbytes 15\nhash 2d40a6846565ea72\n\n\n  Kept before\n");
    fs::remove(files.front());
    ASSERT_EQ(Numbers(key), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(Text(key, 7), "\n  Kept before\n");
    EXPECT_EQ(history.Versions(key).front().when, 1700000000);
    EXPECT_EQ(errors.Text(), "");
}

TEST_F(TextHistoryTest, TheNewestTextAgainWritesNothing) {
    ASSERT_TRUE(history.Keep(key, "same\n", 1000));
    const std::vector<fs::path> before = StoreFiles();
    ASSERT_EQ(before.size(), 1u);
    const auto written = fs::last_write_time(before.front());
    ASSERT_TRUE(history.Keep(key, "same\n", 2000));
    EXPECT_EQ(StoreFiles(), before);
    EXPECT_EQ(fs::last_write_time(before.front()), written);
    // An older text that comes back is a new version.
    ASSERT_TRUE(history.Keep(key, "other\n", 3000));
    ASSERT_TRUE(history.Keep(key, "same\n", 4000));
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(TextHistoryTest, FolderSizeBoundLetsTheOldestGoFirstAcrossEntries) {
    const std::string other = EntryHistoryKey("http://127.0.0.1/other", "", false);
    // Each file is its header (under 70 bytes) and 1000 bytes of text.
    history.SetLimits({10, 3500, 8u << 20});
    const std::string a(1000, 'a');
    const std::string b(1000, 'b');
    ASSERT_TRUE(history.Keep(key, a, 100));
    ASSERT_TRUE(history.Keep(other, b, 200));
    ASSERT_TRUE(history.Keep(key, b, 300));
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{1, 2}));
    ASSERT_TRUE(history.Keep(other, a, 400));  // the fourth file: the oldest goes
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(Numbers(other), (std::vector<std::uint64_t>{1, 2}));
    std::uintmax_t total = 0;
    for (const fs::path& file : StoreFiles()) {
        total += fs::file_size(file);
    }
    EXPECT_LE(total, 3500u);

    // A text larger than the whole bound is still kept, alone.
    history.SetLimits({10, 500, 8u << 20});
    ASSERT_TRUE(history.Keep(key, std::string(2000, 'c'), 500));
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{3}));
    EXPECT_TRUE(Numbers(other).empty());
}

TEST_F(TextHistoryTest, TextLongerThanThePageLimitIsCut) {
    history.SetLimits({10, 64u << 20, 16});
    ASSERT_TRUE(history.Keep(key, "0123456789abcdefXYZ", 100));
    EXPECT_EQ(Text(key, 1), "0123456789abcdef");
}

TEST_F(TextHistoryTest, ForgettingRemovesAnEntrysVersionsOnly) {
    const std::string other = EntryHistoryKey("http://127.0.0.1/other", "", false);
    const std::string third = EntryHistoryKey("http://127.0.0.1/third", "", false);
    for (const std::string* each : {&key, &other, &third}) {
        ASSERT_TRUE(history.Keep(*each, "one\n", 100));
        ASSERT_TRUE(history.Keep(*each, "two\n", 200));
    }
    history.Forget(key);
    EXPECT_TRUE(history.Versions(key).empty());
    EXPECT_EQ(Numbers(other).size(), 2u);
    history.ForgetAllBut({third});
    EXPECT_TRUE(history.Versions(other).empty());
    EXPECT_EQ(Numbers(third).size(), 2u);
    EXPECT_EQ(StoreFiles().size(), 2u);
}

// The address, the rules and the filter that made the text each make a
// history of their own.
TEST_F(TextHistoryTest, AnotherAddressRulesOrFilterStartsANewHistory) {
    ASSERT_TRUE(history.Keep(key, "text\n", 100));
    for (const std::string& changed :
         {EntryHistoryKey("http://127.0.0.1/page2", "", false),
          EntryHistoryKey("http://127.0.0.1/page", "LeaveOut=x", false),
          EntryHistoryKey("http://127.0.0.1/page", "", true)}) {
        EXPECT_TRUE(history.Versions(changed).empty());
    }
    EXPECT_EQ(Numbers(key).size(), 1u);
}

TEST_F(TextHistoryTest, TwoSettingsFoldersNeverMix) {
    TempDir secondSettings;
    CTextHistory second(errors.File());
    second.SetSettingsFolder(secondSettings.Path().string());
    ASSERT_NE(second.Folder(), history.Folder());
    ASSERT_TRUE(history.Keep(key, "first folder\n", 100));
    ASSERT_TRUE(second.Keep(key, "second folder\n", 100));
    EXPECT_EQ(Text(key, 1), "first folder\n");
    std::string text;
    ASSERT_TRUE(second.Read(key, 1, text));
    EXPECT_EQ(text, "second folder\n");
    second.ForgetAllBut({});
    EXPECT_EQ(Numbers(key).size(), 1u);

    // The same folder by another path is the same store.
    CTextHistory samePlace(errors.File());
    samePlace.SetSettingsFolder((m_settings.Path() / "." / "").string());
    EXPECT_EQ(samePlace.Folder(), history.Folder());
}

TEST(SettingsFolderStoreName, NamesEachPathApartAndReadably) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/home/ann/watch", "home-ann-watch"},
        {"/home/ann/my-watch", "home-ann-my%2Dwatch"},
        {"/home/ann/my/watch", "home-ann-my-watch"},
        {"/srv/a b/.config", "srv-a%20b-.config"},
        {"/", "-"},
        {"/caf\xc3\xa9", "caf%C3%A9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsFolderStoreName(c.path), c.name) << c.path;
    }
    const std::string deep = "/" + std::string(300, 'd');
    const std::string longName = SettingsFolderStoreName(deep);
    EXPECT_LE(longName.size(), 200u);
    // The name the first kept texts were stored under, so they stay found.
    EXPECT_EQ(longName, std::string(183, 'd') + "~388485bc69999437");
    EXPECT_NE(longName, SettingsFolderStoreName(deep + "e"));
}

TEST_F(TextHistoryTest, FoldersAndFilesAreTheUsersAlone) {
    // Folders there already, open to others, are closed.
    fs::create_directories(history.Folder());
    fs::permissions(fs::path(history.Folder()).parent_path(), fs::perms(0755));
    fs::permissions(history.Folder(), fs::perms(0755));
    const mode_t old = umask(0);
    ASSERT_TRUE(history.Keep(key, "private\n", 100));
    umask(old);
    const auto mode = [](const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    EXPECT_EQ(mode(fs::path(history.Folder()).parent_path()), 0700u);
    EXPECT_EQ(mode(history.Folder()), 0700u);
    const std::vector<fs::path> files = StoreFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(mode(files.front().parent_path()), 0700u);
    EXPECT_EQ(mode(files.front()), 0600u);
    // The address, which may hold a password, names nothing.
    EXPECT_EQ(files.front().string().find("127.0.0.1"), std::string::npos);
}

// What the store holds when it cannot be used: nothing kept or shown, the
// reason on the error stream once, and the next keep still works once the
// fault is gone.
TEST_F(TextHistoryTest, AStoreThatCannotBeMadeReportsOnce) {
    const fs::path folder = fs::path(history.Folder()).parent_path();  // <state>/tolvane
    ASSERT_EQ(folder.parent_path(), m_state.Path());
    m_state.Write("tolvane", "a file, not a folder");
    EXPECT_FALSE(history.Keep(key, "text\n", 100));
    EXPECT_FALSE(history.Keep(key, "text\n", 200));
    EXPECT_TRUE(history.Versions(key).empty());
    const std::string text = errors.Text();
    EXPECT_EQ(text, "tolvane: page texts cannot be kept: " + folder.string() + ": not a folder\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    fs::remove(folder);
    EXPECT_TRUE(history.Keep(key, "text\n", 300));
}

// A link in the state folder's own levels is never followed, whoever runs
// the program (run as root, a link to a folder of root's would otherwise be
// taken and closed): the keep fails with the reason once, and the next one
// works once the link is gone.
TEST_F(TextHistoryTest, ALinkInTheStoresFoldersIsNotFollowed) {
    const fs::path own = fs::path(history.Folder()).parent_path();  // <state>/tolvane
    for (const fs::path& link : {own, fs::path(history.Folder())}) {
        SCOPED_TRACE(link);
        TempDir elsewhere;
        fs::permissions(elsewhere.Path(), fs::perms(0755));
        fs::create_directories(link.parent_path());
        fs::create_directory_symlink(elsewhere.Path(), link);
        CaughtErrors caught;
        CTextHistory store(caught.File());
        store.SetSettingsFolder(m_settings.Path().string());
        EXPECT_FALSE(store.Keep(key, "text\n", 100));
        EXPECT_FALSE(store.Keep(key, "text\n", 200));
        EXPECT_TRUE(store.Versions(key).empty());
        EXPECT_EQ(caught.Text(), "tolvane: page texts cannot be kept: " + link.string() +
                                     ": a symbolic link, which is not followed\n");
        EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
        EXPECT_EQ(fs::status(elsewhere.Path()).permissions(), fs::perms(0755));
        fs::remove(link);
        EXPECT_TRUE(store.Keep(key, "text\n", 300));
        fs::remove_all(own);
    }
}

TEST_F(TextHistoryTest, DamagedVersionsArePassedOver) {
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(history.Keep(key, "version " + std::to_string(i) + "\n", 100 * i));
    }
    std::vector<fs::path> files = StoreFiles();
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 4u);
    const std::string whole = TempDir::Read(files[0].string());
    // Cut short, bytes changed, a header that is not one; a stray file.
    fs::resize_file(files[0], whole.size() - 3);
    std::string changed = TempDir::Read(files[1].string());
    changed.back() = 'X';
    m_state.Write(fs::relative(files[1], m_state.Path()).string(), changed);
    m_state.Write(fs::relative(files[2], m_state.Path()).string(), "garbage");
    m_state.Write(fs::relative(files[3].parent_path() / "notes.txt", m_state.Path()).string(),
                  "not ours");

    // The cut and the headerless ones are left out of the list; the changed
    // one is listed but cannot be read.
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{2, 4}));
    std::string text;
    EXPECT_FALSE(history.Read(key, 2, text));
    EXPECT_EQ(Text(key, 4), "version 4\n");
    const std::string reported = errors.Text();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
    // What a write killed half-way left behind: the next write clears it.
    const fs::path leftover = files[3].parent_path() / ".incoming.text.tmp-999999999-0";
    m_state.Write(fs::relative(leftover, m_state.Path()).string(), "half a text");
    // Keeping goes on past them.
    ASSERT_TRUE(history.Keep(key, "version 5\n", 500));
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{2, 4, 5}));
    EXPECT_FALSE(fs::exists(leftover));
}

// Versions are written without a sync each, so a crash can leave one torn:
// cut short, or its full length with its text lost. The next start tells
// it by its header, passes it over, and keeps the same text again anew.
TEST_F(TextHistoryTest, AVersionTornByACrashIsPassedOverAndKeptAgain) {
    const std::string other = EntryHistoryKey("http://127.0.0.1/other", "", false);
    for (const std::string* each : {&key, &other}) {
        ASSERT_TRUE(history.Keep(*each, "first\n", 100));
        ASSERT_TRUE(history.Keep(*each, "the text that was torn\n", 200));
    }
    history.Flush();
    std::vector<fs::path> files = StoreFiles();
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    ASSERT_EQ(files.size(), 4u);
    // The two newest: one cut short, one zeroed past its header.
    fs::resize_file(files[2], fs::file_size(files[2]) - 5);
    const std::string whole = TempDir::Read(files[3].string());
    const std::size_t text = whole.find("the text");
    m_state.Write(fs::relative(files[3], m_state.Path()).string(),
                  whole.substr(0, text) + std::string(whole.size() - text, '\0'));

    CaughtErrors caught;
    CTextHistory restarted(caught.File());
    restarted.SetSettingsFolder(m_settings.Path().string());
    std::vector<std::uint64_t> listed[2];
    int k = 0;
    for (const std::string* each : {&key, &other}) {
        for (const KeptText& version : restarted.Versions(*each)) {
            listed[k].push_back(version.number);
        }
        ++k;
    }
    // Cut short: left out of the list. Zeroed: listed, but not readable.
    EXPECT_EQ(listed[0].size() + listed[1].size(), 3u);
    for (const std::string* each : {&key, &other}) {
        std::string read;
        EXPECT_FALSE(restarted.Read(*each, 2, read));
        ASSERT_TRUE(restarted.Keep(*each, "the text that was torn\n", 300));
        const std::vector<KeptText> versions = restarted.Versions(*each);
        ASSERT_FALSE(versions.empty());
        EXPECT_EQ(versions.back().number, 3u);
        ASSERT_TRUE(restarted.Read(*each, 3, read));
        EXPECT_EQ(read, "the text that was torn\n");
    }
    const std::string reported = caught.Text();
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 1) << reported;
}

// A pass keeps texts on its worker while the window reads them: whatever a
// reader gets at any moment is a whole text that was kept, and the oldest
// versions going meanwhile are no damage to report.
TEST_F(TextHistoryTest, ReadersGetWholeTextsWhileAWriterKeepsAndPrunes) {
    history.SetLimits({3, 64u << 20, 8u << 20});
    const auto textOf = [](int i) {
        return "version " + std::to_string(i) + "\n" +
               std::string(static_cast<std::size_t>(i % 7) * 500, 'x');
    };
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 200; ++i) {
            history.Keep(key, textOf(i), 1000 + i);
        }
        history.Flush();
        done = true;
    });
    int reads = 0;
    while (!done) {
        for (const KeptText& version : history.Versions(key)) {
            std::string text;
            if (history.Read(key, version.number, text)) {
                EXPECT_EQ(text, textOf(static_cast<int>(version.number)));
                ++reads;
            }
        }
        std::string newest;
        if (history.ReadNewest(key, newest)) {
            EXPECT_TRUE(newest.starts_with("version ")) << newest.substr(0, 20);
        }
    }
    writer.join();
    EXPECT_EQ(Numbers(key), (std::vector<std::uint64_t>{198, 199, 200}));
    EXPECT_EQ(errors.Text(), "");
    std::printf("%d versions read while they were kept\n", reads);
}

TEST_F(TextHistoryTest, NothingIsKeptWithoutASettingsFolder) {
    CTextHistory unset(errors.File());
    EXPECT_FALSE(unset.Keep(key, "text\n", 100));
    EXPECT_TRUE(unset.Versions(key).empty());
    EXPECT_EQ(errors.Text(), "") << "never given a folder: silent";
}

}  // namespace
