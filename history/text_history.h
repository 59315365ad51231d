// SPDX-License-Identifier: MIT
// The kept page texts: for each entry the newest versions of the text its
// checksum was computed over, each with the time it was fetched, so that a
// change can be shown and not only reported.
//
// They live in the user's state folder (platform/settings_folder.h), in a
// folder named after the canonical path of the settings folder whose
// entries they belong to, so two settings folders never mix:
//
//     <state folder>/<settings folder's name>/<entry>/<number>-<time>.text
//
// An entry's folder is named by a hash of its key (EntryHistoryKey), never
// by its address, which may hold a password. Folders are made 0700 and files
// 0600; each file is written atomically, as the settings file is.
//
// Nothing here ever stops a pass or a save: a folder that cannot be made, a
// file that cannot be read or one that is damaged is passed over, and the
// first such problem is reported on the error stream, once.
//
// Threads. A check pass keeps texts on its worker while the window reads
// them on the UI thread. Writers (Keep, Forget, ForgetAllBut, Flush) take
// turns; the store's mutex guards only its memory, and is never held while
// a file is written, synced or read, so a reader never waits for a pass's
// writes. None calls out of the store.
//
// Versions are written without a sync each; Flush, at the end of a pass,
// puts everything written since on disk at once. A version a crash left
// short or half-written is told by its header's length and hash, and
// passed over.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/private_files.h"

struct TextHistoryLimits {
    std::size_t versionsPerEntry = 10;
    std::uint64_t bytesPerFolder = std::uint64_t{64} << 20;  // all entries of a settings folder
    std::uint64_t textBytes = std::uint64_t{8} << 20;        // the longest page text
};

// One kept version of an entry's text.
struct KeptText {
    std::uint64_t number;  // grows with every version kept for the entry
    std::time_t when;      // when its page was fetched
    std::uint64_t bytes;   // the text's length
};

// What a history is kept under: an entry's address and the rules that make
// its text, and which filter made it. Changing any of them starts a new
// history; the old one goes at the next save.
std::string EntryHistoryKey(std::string_view address, std::string_view rules, bool modernWeb);

// The name of the folder for the settings folder with this canonical path:
// the path with "/" turned into "-" and every byte other than a letter, a
// digit, "_" or "." written as "%XX", so that no two paths share a name; a
// long path is cut and ends in a hash of the whole.
std::string SettingsFolderStoreName(const std::string& canonicalFolder);

class CTextHistory {
public:
    // Problems are reported on err (once for the store's life).
    explicit CTextHistory(std::FILE* err = stderr) : m_err(err) {}
    CTextHistory(const CTextHistory&) = delete;
    CTextHistory& operator=(const CTextHistory&) = delete;

    // The settings folder whose entries' texts these are; nothing is read
    // or written until a text is kept or asked for. Empty, and until this is
    // called: nothing is kept.
    void SetSettingsFolder(const std::string& settingsFolder);
    void SetLimits(const TextHistoryLimits& limits);
    // Where the texts of the settings folder live; empty when nowhere.
    std::string Folder() const;

    // Keeps text as key's newest version, fetched at when, unless it is the
    // newest version already (then nothing is written). Versions beyond the
    // limits go, the oldest first. False when it could not be kept.
    bool Keep(const std::string& key, std::string_view text, std::time_t when);
    // Whether key has a version kept. Looked up on disk once per key, then
    // remembered, so asking at every pass costs nothing.
    bool HasVersions(const std::string& key);
    // key's versions, the oldest first; damaged ones are left out.
    std::vector<KeptText> Versions(const std::string& key);
    // The text of key's version number; false when it is gone or damaged.
    bool Read(const std::string& key, std::uint64_t number, std::string& text);
    // The text of key's newest version, found without listing its folder
    // when the store knows it; false when there is none or it is damaged.
    bool ReadNewest(const std::string& key, std::string& text);
    // Removes key's versions.
    void Forget(const std::string& key);
    // Removes the versions of every key but these.
    void ForgetAllBut(const std::vector<std::string>& keys);
    // Puts every version kept since the last call on disk (one sync of the
    // store's file system); nothing when none was kept.
    void Flush();

    // One version file as the store knows it.
    struct StoredVersion {
        KeptText version;
        std::string name;         // in its entry's folder
        std::uint64_t fileBytes;  // header included
    };

private:
    struct Entry {
        std::vector<StoredVersion> versions;  // by number
        std::string newestHeader;             // empty: not read yet
    };

    // Tells the first problem on the error stream; path may be empty.
    void Report(const std::string& path, const std::string& problem);
    // Reads every entry's version files into m_entries, once. Writer.
    void LoadStore(int storeFd);
    // The files to remove so that the limits hold after written was added
    // to entry, taken out of m_entries. m_mutex.
    std::vector<std::string> PruneLocked(const std::string& entry, const std::string& written);

    mutable std::mutex m_mutex;         // everything below
    std::mutex m_writeMutex;            // one writer at a time; taken before m_mutex
    std::set<std::string> m_knownKept;  // keys found or made with a version
    std::FILE* m_err;
    std::string m_folder;
    TextHistoryLimits m_limits;
    bool m_noStateFolder = false;  // a settings folder was given, but no home is known
    bool m_reported = false;
    // What the store holds, by entry folder name, and its files' total:
    // read once, then kept up to date by the writers.
    std::map<std::string, Entry> m_entries;
    std::uint64_t m_total = 0;
    bool m_loaded = false;
    bool m_unsynced = false;  // written since the last Flush
    // The store's folder, open from the first keep until the next Flush, so
    // that a pass walks to it once. Writers only.
    CFileDescriptor m_store;
};
