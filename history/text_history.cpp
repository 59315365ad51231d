// SPDX-License-Identifier: MIT
#include "history/text_history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <system_error>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/settings_folder.h"
#include "platform/settings_lock.h"
#include "platform/whole_file.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMagic[] = "tolvane kept text 1\n";
constexpr std::size_t kHeaderLimit = 128;  // a header is far shorter
constexpr std::size_t kLongestStoreName = 200;
constexpr std::size_t kEntryNameLength = 32;
constexpr char kIncomingName[] = "incoming.text";  // never a version's name

std::string Hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

std::string Header(std::string_view text) {
    return std::string(kMagic) + "bytes " + std::to_string(text.size()) + "\nhash " +
           Hex64(XXH3_64bits(text.data(), text.size())) + "\n\n";
}

struct ParsedHeader {
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0;
    std::size_t length = 0;  // of the header itself
};

// Reads a run of 1 to limit digits of the given base at bytes[at], moving at
// past them; false when there is none or it is longer.
bool ReadNumber(std::string_view bytes, std::size_t& at, int base, std::size_t limit,
                std::uint64_t& value) {
    value = 0;
    std::size_t count = 0;
    while (at < bytes.size() && count <= limit) {
        const char c = bytes[at];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            break;
        }
        if (value > (UINT64_MAX - digit) / static_cast<unsigned>(base)) {
            return false;
        }
        value = value * static_cast<unsigned>(base) + digit;
        ++at;
        ++count;
    }
    return count >= 1 && count <= limit;
}

bool ReadLiteral(std::string_view bytes, std::size_t& at, std::string_view literal) {
    if (bytes.substr(at).starts_with(literal)) {
        at += literal.size();
        return true;
    }
    return false;
}

// The header at the start of a file's bytes, read byte for byte (the text
// after it may begin with blanks of its own); false when it is not one.
bool ParseHeader(std::string_view bytes, ParsedHeader& header) {
    std::size_t at = 0;
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    if (!ReadLiteral(bytes, at, kMagic) || !ReadLiteral(bytes, at, "bytes ") ||
        !ReadNumber(bytes, at, 10, 20, length) || !ReadLiteral(bytes, at, "\nhash ") ||
        !ReadNumber(bytes, at, 16, 16, hash) || !ReadLiteral(bytes, at, "\n\n")) {
        return false;
    }
    header.bytes = length;
    header.hash = hash;
    header.length = at;
    return true;
}

// The first bytes of a file, enough for its header.
bool ReadStart(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[kHeaderLimit];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) {
        return false;
    }
    bytes.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

// A version's file name: its number and time, "0000000012-1798912800.text".
std::string VersionFileName(std::uint64_t number, std::time_t when) {
    char name[64];
    std::snprintf(name, sizeof name, "%010" PRIu64 "-%lld.text", number,
                  static_cast<long long>(when));
    return name;
}

bool ParseVersionFileName(const std::string& name, KeptText& version) {
    unsigned long long number = 0;
    long long when = 0;
    int used = 0;
    if (std::sscanf(name.c_str(), "%10llu-%19lld.text%n", &number, &when, &used) != 2 ||
        static_cast<std::size_t>(used) != name.size() || name.size() < 16 || name[10] != '-' ||
        !std::all_of(name.begin(), name.begin() + 10,
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    version.number = number;
    version.when = static_cast<std::time_t>(when);
    version.bytes = 0;
    return true;
}

bool IsEntryFolderName(const std::string& name) {
    return name.size() == kEntryNameLength && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

struct VersionFile {
    KeptText version;
    std::string path;
    std::uint64_t fileBytes;
};

// The version files of an entry's folder, by number; others are passed over.
std::vector<VersionFile> ListVersionFiles(const std::string& folder) {
    std::vector<VersionFile> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        KeptText version{};
        const std::string name = it->path().filename().string();
        if (!ParseVersionFileName(name, version)) {
            continue;
        }
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        files.push_back({version, it->path().string(), static_cast<std::uint64_t>(info.st_size)});
    }
    std::sort(files.begin(), files.end(), [](const VersionFile& a, const VersionFile& b) {
        return a.version.number < b.version.number;
    });
    return files;
}

// Makes folder with mode 0700, or takes the one there when it is this
// user's own folder, closing it to others.
bool MakeOwnFolder(const std::string& folder, std::string& problem) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        problem = "not a folder";
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        problem = "the folder belongs to another user";
        return false;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        problem = std::strerror(errno);
        return false;
    }
    return true;
}

void RemoveFile(const std::string& path) {
    ::unlink(path.c_str());
}

}  // namespace

std::string EntryHistoryKey(std::string_view address, std::string_view rules, bool modernWeb) {
    std::string key(modernWeb ? "modern\n" : "design\n");
    key += address;
    key += '\n';
    key += rules;
    return key;
}

std::string SettingsFolderStoreName(const std::string& canonicalFolder) {
    std::string name;
    std::string_view path = canonicalFolder;
    while (path.size() > 1 && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (path == "/" || path.empty()) {
        return "-";
    }
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/') {
            name += '-';
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                   c == '_' || (c == '.' && !name.empty())) {
            name += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    if (name.size() > kLongestStoreName) {
        std::size_t cut = kLongestStoreName - 17;
        // Never in the middle of a "%XX".
        while (cut > 0 && (name[cut - 1] == '%' || (cut > 1 && name[cut - 2] == '%'))) {
            --cut;
        }
        name = name.substr(0, cut) + "~" +
               Hex64(XXH3_64bits(canonicalFolder.data(), canonicalFolder.size()));
    }
    return name;
}

void CTextHistory::SetSettingsFolder(const std::string& settingsFolder) {
    const std::lock_guard lock(m_mutex);
    m_folder.clear();
    m_knownKept.clear();
    m_noStateFolder = false;
    if (settingsFolder.empty()) {
        return;
    }
    const std::string state = StateFolder();
    if (!state.empty()) {
        m_folder =
            (fs::path(state) / SettingsFolderStoreName(CanonicalFolder(settingsFolder))).string();
    } else {
        m_noStateFolder = true;
    }
}

void CTextHistory::SetLimits(const TextHistoryLimits& limits) {
    const std::lock_guard lock(m_mutex);
    m_limits = limits;
}

std::string CTextHistory::Folder() const {
    const std::lock_guard lock(m_mutex);
    return m_folder;
}

std::string CTextHistory::EntryFolder(const std::string& key) const {
    const XXH128_hash_t hash = XXH3_128bits(key.data(), key.size());
    return (fs::path(m_folder) / (Hex64(hash.high64) + Hex64(hash.low64))).string();
}

void CTextHistory::Report(const std::string& path, const std::string& problem) {
    if (m_reported || m_err == nullptr) {
        return;
    }
    m_reported = true;
    if (path.empty()) {
        std::fprintf(m_err, "tolvane: page texts cannot be kept: %s\n", problem.c_str());
    } else {
        std::fprintf(m_err, "tolvane: page texts cannot be kept in %s: %s\n", path.c_str(),
                     problem.c_str());
    }
    std::fflush(m_err);
}

bool CTextHistory::Keep(const std::string& key, std::string_view text, std::time_t when) {
    const std::lock_guard lock(m_mutex);
    if (m_folder.empty()) {
        if (m_noStateFolder) {
            Report("the state folder", "no home folder is known");
        }
        return false;
    }
    text = text.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), m_limits.textBytes)));
    const std::string entry = EntryFolder(key);
    std::string problem;
    const fs::path parent = fs::path(m_folder).parent_path();
    if (!MakePrivateFolder(parent.string(), problem)) {
        Report({}, problem);  // the problem names the folder
        return false;
    }
    if (!MakeOwnFolder(parent.string(), problem)) {
        Report(parent.string(), problem);
        return false;
    }
    if (!MakeOwnFolder(m_folder, problem)) {
        Report(m_folder, problem);
        return false;
    }
    if (!MakeOwnFolder(entry, problem)) {
        Report(entry, problem);
        return false;
    }

    const std::vector<VersionFile> files = ListVersionFiles(entry);
    std::string header = Header(text);
    if (!files.empty()) {
        std::string start;
        ParsedHeader newest;
        if (ReadStart(files.back().path, start) && ParseHeader(start, newest) &&
            start.compare(0, newest.length, header) == 0) {
            m_knownKept.insert(key);
            return true;  // the same text as the newest version
        }
    }
    const std::uint64_t number = files.empty() ? 1 : files.back().version.number + 1;
    const std::string path = (fs::path(entry) / VersionFileName(number, when)).string();
    header.append(text);
    // Every version is written whole under one name, then renamed to its
    // own: the leftovers of a write that was killed are then always those
    // of that name, and the next write clears them away.
    const std::string incoming = (fs::path(entry) / kIncomingName).string();
    if (!WriteWholeFileAtomically(incoming, header, 0600) || ::chmod(incoming.c_str(), 0600) != 0 ||
        ::rename(incoming.c_str(), path.c_str()) != 0) {
        Report(path, "the file could not be written");
        return false;
    }
    m_knownKept.insert(key);

    // The oldest of this entry first, then the oldest of the whole folder.
    const std::size_t count = files.size() + 1;
    for (std::size_t k = 0; k + m_limits.versionsPerEntry < count && k < files.size(); ++k) {
        RemoveFile(files[k].path);
    }
    PruneFolder(path);
    return true;
}

void CTextHistory::PruneFolder(const std::string& keep) {
    std::vector<VersionFile> all;
    std::error_code error;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!IsEntryFolderName(it->path().filename().string())) {
            continue;
        }
        std::vector<VersionFile> files = ListVersionFiles(it->path().string());
        all.insert(all.end(), files.begin(), files.end());
    }
    std::uint64_t total = 0;
    for (const VersionFile& file : all) {
        total += file.fileBytes;
    }
    if (total <= m_limits.bytesPerFolder) {
        return;
    }
    std::sort(all.begin(), all.end(), [](const VersionFile& a, const VersionFile& b) {
        return a.version.when != b.version.when ? a.version.when < b.version.when
                                                : a.version.number < b.version.number;
    });
    for (const VersionFile& file : all) {
        if (total <= m_limits.bytesPerFolder) {
            break;
        }
        if (file.path == keep) {
            continue;
        }
        RemoveFile(file.path);
        total -= file.fileBytes;
    }
}

bool CTextHistory::HasVersions(const std::string& key) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_folder.empty() || m_knownKept.contains(key)) {
            return !m_folder.empty();
        }
    }
    const bool has = !Versions(key).empty();
    if (has) {
        const std::lock_guard lock(m_mutex);
        m_knownKept.insert(key);
    }
    return has;
}

std::vector<KeptText> CTextHistory::Versions(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    std::vector<KeptText> versions;
    if (m_folder.empty()) {
        return versions;
    }
    const std::string entry = EntryFolder(key);
    std::error_code error;
    if (!fs::exists(entry, error)) {
        return versions;
    }
    for (const VersionFile& file : ListVersionFiles(entry)) {
        std::string start;
        ParsedHeader header;
        if (!ReadStart(file.path, start) || !ParseHeader(start, header) ||
            header.length + header.bytes != file.fileBytes || header.bytes > m_limits.textBytes) {
            Report(file.path, "a damaged file, passed over");
            continue;
        }
        KeptText version = file.version;
        version.bytes = header.bytes;
        versions.push_back(version);
    }
    return versions;
}

bool CTextHistory::Read(const std::string& key, std::uint64_t number, std::string& text) {
    const std::lock_guard lock(m_mutex);
    if (m_folder.empty()) {
        return false;
    }
    for (const VersionFile& file : ListVersionFiles(EntryFolder(key))) {
        if (file.version.number != number) {
            continue;
        }
        std::string bytes;
        ParsedHeader header;
        if (file.fileBytes > m_limits.textBytes + kHeaderLimit ||
            ReadWholeFile(file.path, bytes) != FileReadResult::Read) {
            Report(file.path, "the file cannot be read");
            return false;
        }
        if (!ParseHeader(bytes, header) || header.length + header.bytes != bytes.size() ||
            XXH3_64bits(bytes.data() + header.length, header.bytes) != header.hash) {
            Report(file.path, "a damaged file, passed over");
            return false;
        }
        text = bytes.substr(header.length);
        return true;
    }
    return false;
}

void CTextHistory::Forget(const std::string& key) {
    const std::lock_guard lock(m_mutex);
    if (m_folder.empty()) {
        return;
    }
    std::error_code error;
    fs::remove_all(EntryFolder(key), error);
    m_knownKept.erase(key);
}

void CTextHistory::ForgetAllBut(const std::vector<std::string>& keys) {
    const std::lock_guard lock(m_mutex);
    if (m_folder.empty()) {
        return;
    }
    std::vector<std::string> kept;
    for (const std::string& key : keys) {
        kept.push_back(fs::path(EntryFolder(key)).filename().string());
    }
    std::error_code error;
    std::vector<fs::path> gone;
    for (fs::directory_iterator it(m_folder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (IsEntryFolderName(name) && std::find(kept.begin(), kept.end(), name) == kept.end()) {
            gone.push_back(it->path());
        }
    }
    for (const fs::path& path : gone) {
        fs::remove_all(path, error);
    }
    std::erase_if(m_knownKept, [&](const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) == keys.end();
    });
}
