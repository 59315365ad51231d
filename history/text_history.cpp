// SPDX-License-Identifier: MIT
#include "history/text_history.h"

#include <dirent.h>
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

#include "platform/private_files.h"
#include "platform/settings_folder.h"
#include "platform/settings_lock.h"

namespace {

namespace fs = std::filesystem;

// The first line of a version file. ReadLiteral takes the array as a string_view, which ends at
// the terminating null. A changed text here makes ParseHeader refuse the files already kept, and
// Versions then reports them as damaged.
constexpr char kMagic[] = "tolvane kept text 1\n";
// The longest header ParseHeader takes is 20 + 6 + 20 + 6 + 16 + 2 = 70 bytes, so one read of this
// size holds it. Whole reads add it to textBytes, so that a text of exactly the longest size still
// fits with its header.
constexpr std::size_t kHeaderLimit = 128;  // a header is far shorter
constexpr std::size_t kLongestStoreName = 200;
// Two Hex64 results of 16 digits each, as EntryName joins them.
constexpr std::size_t kEntryNameLength = 32;
constexpr char kIncomingName[] = "incoming.text";  // never a version's name
// How earlier versions of the store named a write under way.
constexpr std::string_view kKilledWriteMark = ".incoming.text.tmp-";

// Fixed width, padded with zeros and in lower case: 255 gives "00000000000000ff". ReadNumber takes
// no upper case digits, and kEntryNameLength counts on the width. The buffer is 16 digits and the
// terminating null.
std::string Hex64(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

// The same text gives the same header, byte for byte, which lets Keep compare headers instead of
// texts. For "abc" it is the magic line, "bytes 3", "hash " with 16 digits, and an empty line.
std::string Header(std::string_view text) {
    return std::string(kMagic) + "bytes " + std::to_string(text.size()) + "\nhash " +
           Hex64(XXH3_64bits(text.data(), text.size())) + "\n\n";
}

// What a header claims. Nothing here is checked against the file's real length or text until
// IsWhole or Versions does so.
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
    // Goes on until one digit past limit, so that a run that is too long is refused and not split:
    // with a limit of 16, a 17th digit makes count 17 and the result false.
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
        // Tests for overflow before multiplying. In base 10, after 1844674407370955161 a digit 5
        // still fits (it gives UINT64_MAX), while a digit 6 is refused.
        if (value > (UINT64_MAX - digit) / static_cast<unsigned>(base)) {
            return false;
        }
        value = value * static_cast<unsigned>(base) + digit;
        ++at;
        ++count;
    }
    return count >= 1 && count <= limit;
}

// On a mismatch at stays where it was. It moves past matched bytes alone, so it cannot exceed
// bytes.size(), beyond which substr would throw.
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
    // The parts are read strictly in order, each one starting where the last one ended. The
    // caller's header is filled in after all of them matched, so a failure leaves it as it was.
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

// Gone is an ordinary outcome of reading beside a writer, so Versions and Read pass over it
// without a report; they do report Failed and TooLarge.
enum class VersionRead { Read, Gone, Failed, TooLarge };

// Reads the version file name in dir: its first bytes (enough for its
// header) when startOnly, else all of it up to maxBytes; size is the file's
// length. Gone when the name has left dir by the end of the read, or names
// another file by then: a writer took that version's file for a newer one
// while it was read, so what was read may be the newer one's.
VersionRead ReadVersion(int dir, const std::string& name, bool startOnly, std::uint64_t maxBytes,
                        std::string& bytes, std::uint64_t& size) {
    bytes.clear();
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps the open from waiting when the
    // name is a pipe; the S_ISREG test below then turns the pipe away.
    const CFileDescriptor fd(
        ::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return errno == ENOENT ? VersionRead::Gone : VersionRead::Failed;
    }
    struct stat held {};
    // Asks the open descriptor and not the name, so type, size and identity belong to the very
    // file that is read, even if the name is moved meanwhile.
    if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) {
        return VersionRead::Failed;
    }
    size = static_cast<std::uint64_t>(held.st_size);
    VersionRead result = VersionRead::Read;
    if (startOnly) {
        char buffer[kHeaderLimit];
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0) {
            return VersionRead::Failed;
        }
        bytes.assign(buffer, static_cast<std::size_t>(n));
    } else if (size > maxBytes) {
        // Does not return yet: the name is still compared below, so a file that was swapped
        // meanwhile counts as Gone and not as too large.
        result = VersionRead::TooLarge;
    } else {
        // Bounded as it is read: the file may grow after its size was seen.
        switch (ReadAllBounded(fd.Get(), bytes, maxBytes)) {
            case FileReadResult::Read:
                break;
            case FileReadResult::TooLarge:
                result = VersionRead::TooLarge;
                break;
            default:
                return VersionRead::Failed;
        }
    }
    struct stat now {};
    // The inode and device tell whether the name still leads to the file that was opened. Keep
    // renames the oldest version's file away before rewriting it, so a reader that had it open
    // finds its name missing here.
    if (::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != held.st_ino ||
        now.st_dev != held.st_dev) {
        return VersionRead::Gone;
    }
    return result;
}

// Whether a version file's bytes are a header and the whole text it
// describes: the length and the hash agree.
bool IsWhole(std::string_view bytes, ParsedHeader& header) {
    // The order matters: the lengths must agree before the hash runs, as the hash reads
    // header.bytes bytes and would otherwise go past the end of a file cut short.
    return ParseHeader(bytes, header) && header.length + header.bytes == bytes.size() &&
           XXH3_64bits(bytes.data() + header.length, header.bytes) == header.hash;
}

// A version's file name: its number and time, "0000000012-1798912800.text".
std::string VersionFileName(std::uint64_t number, std::time_t when) {
    // Padding the number to ten digits puts the dash at index 10, where ParseVersionFileName looks
    // for it. The buffer holds the widest case: 20 digits, a dash, 20 characters of time, ".text"
    // and the null make 47.
    char name[64];
    std::snprintf(name, sizeof name, "%010" PRIu64 "-%lld.text", number,
                  static_cast<long long>(when));
    return name;
}

bool ParseVersionFileName(const std::string& name, KeptText& version) {
    unsigned long long number = 0;
    long long when = 0;
    int used = 0;
    // sscanf returns 2 even when ".text" does not follow; used then stays 0 and the length test
    // fails. That test also refuses anything after ".text". As %10llu would accept leading blanks,
    // a sign or fewer digits, the first ten characters are checked on their own.
    if (std::sscanf(name.c_str(), "%10llu-%19lld.text%n", &number, &when, &used) != 2 ||
        static_cast<std::size_t>(used) != name.size() || name.size() < 16 || name[10] != '-' ||
        !std::all_of(name.begin(), name.begin() + 10,
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    version.number = number;
    version.when = static_cast<std::time_t>(when);
    // Not known from the name; Versions fills it in from the header.
    version.bytes = 0;
    return true;
}

// Accepts just the form EntryName makes. LoadStore and ForgetAllBut go by it, so other folders in
// the store are neither counted nor removed.
bool IsEntryFolderName(const std::string& name) {
    return name.size() == kEntryNameLength && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

using StoredVersion = CTextHistory::StoredVersion;

// Opens an existing folder below dir for reading, never through a link.
CFileDescriptor OpenFolderAt(int dir, const std::string& name) {
    return CFileDescriptor(
        ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in the open folder dir, "." and ".." left out.
std::vector<std::string> FolderNames(int dir) {
    std::vector<std::string> names;
    // Opens the folder anew instead of duplicating dir: a duplicate would share its read position,
    // and closedir would then have to spare the caller's descriptor. This one starts at the first
    // name and belongs to the listing.
    const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (folder == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds. After a failure the caller
        // gets no names, the same as for an empty folder.
        if (listed >= 0) {
            ::close(listed);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            // Copied, as the next readdir may overwrite the entry.
            names.emplace_back(name);
        }
    }
    ::closedir(folder);
    return names;
}

// The version files of an entry's open folder, by number; others are passed
// over. What writes killed by earlier versions of the store left is removed.
std::vector<StoredVersion> ListVersionFiles(int dir) {
    std::vector<StoredVersion> files;
    for (const std::string& name : FolderNames(dir)) {
        KeptText version{};
        if (!ParseVersionFileName(name, version)) {
            if (name.starts_with(kKilledWriteMark)) {
                (void)::unlinkat(dir, name.c_str(), 0);
            }
            continue;
        }
        struct stat info {};
        // A file that left between the listing and this call is passed over, as are links and
        // folders. The size found here is what the store's total is counted from.
        if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        files.push_back({version, name, static_cast<std::uint64_t>(info.st_size)});
    }
    // By number and not by time, so a clock set back does not change the order. Callers rely on
    // it: front is the oldest version and back the newest.
    std::sort(files.begin(), files.end(), [](const StoredVersion& a, const StoredVersion& b) {
        return a.version.number < b.version.number;
    });
    return files;
}

// The folder name depends on the key's every byte, so a change to the key's layout or to this hash
// leaves the histories kept so far under names no longer looked up.
std::string EntryName(const std::string& key) {
    const XXH128_hash_t hash = XXH3_128bits(key.data(), key.size());
    return Hex64(hash.high64) + Hex64(hash.low64);
}

}  // namespace

// Each of the three parts separates histories: the same address with other rules, or in the other
// mode, has its own versions. The rules come last, so line breaks in them need no escaping.
std::string EntryHistoryKey(std::string_view address, std::string_view rules, bool modernWeb) {
    std::string key(modernWeb ? "modern\n" : "design\n");
    key += address;
    key += '\n';
    key += rules;
    return key;
}

// Makes one readable folder name of a path: "/home/a/b" gives "home-a-b". A dash of the path
// itself is escaped, so "/home/a-b" gives "home-a%2Db" and the two stay apart. A leading dot
// becomes "%2E", so the result is never "." or "..".
std::string SettingsFolderStoreName(const std::string& canonicalFolder) {
    std::string name;
    std::string_view path = canonicalFolder;
    // Stops at one character, so the root folder, also written "//", remains "/" and gets the name
    // "-" below.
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
        // Leaves 17 bytes for the "~" and the hash. The hash is taken over the whole folder, so
        // two long paths with the same beginning still differ. A "~" in a path is escaped as
        // "%7E", so an uncut name does not contain one.
        std::size_t cut = kLongestStoreName - 17;
        // Never in the middle of a "%XX".
        while (cut > 0 && (name[cut - 1] == '%' || (cut > 1 && name[cut - 2] == '%'))) {
            --cut;
        }
        // With an escape at 181 to 183, the cut moves from 183 to 182 and then to 181, which drops
        // the whole escape.
        name = name.substr(0, cut) + "~" + SettingsFolderHash(canonicalFolder);
    }
    return name;
}

// Takes m_writeMutex before m_mutex, the order kept wherever both are held; the other way round
// could deadlock with Keep. Everything known about the former folder is dropped, and the new one
// is not touched on disk until the first Keep.
void CTextHistory::SetSettingsFolder(const std::string& settingsFolder) {
    const std::lock_guard writing(m_writeMutex);
    const std::lock_guard lock(m_mutex);
    m_store.Reset();
    m_folder.clear();
    m_knownKept.clear();
    m_entries.clear();
    m_total = 0;
    m_loaded = false;
    m_noStateFolder = false;
    if (settingsFolder.empty()) {
        return;
    }
    const std::string state = StateFolder();
    if (!state.empty()) {
        m_folder =
            (fs::path(state) / SettingsFolderStoreName(CanonicalFolder(settingsFolder))).string();
    } else {
        // Tells this case from having no settings folder at all. Both leave m_folder empty, but
        // Keep reports this one and is silent about the other.
        m_noStateFolder = true;
    }
}

// Removes nothing by itself; versions are pruned at the next Keep that writes one. Reading follows
// a lower textBytes at once: Versions passes over longer texts.
void CTextHistory::SetLimits(const TextHistoryLimits& limits) {
    const std::lock_guard lock(m_mutex);
    m_limits = limits;
}

std::string CTextHistory::Folder() const {
    const std::lock_guard lock(m_mutex);
    return m_folder;
}

// Takes m_mutex itself, so callers must have let go of it. Once m_reported is set, later problems
// are dropped, whichever file they concern, so a failing disk does not print a line for each page.
void CTextHistory::Report(const std::string& path, const std::string& problem) {
    const std::lock_guard lock(m_mutex);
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

// Runs under the caller's m_writeMutex, which keeps m_loaded and the folder steady. The disk is
// walked into local variables without m_mutex, so readers wait just for the short exchange at the
// end.
void CTextHistory::LoadStore(int storeFd) {
    if (m_loaded) {
        return;
    }
    std::map<std::string, Entry> entries;
    std::uint64_t total = 0;
    for (const std::string& name : FolderNames(storeFd)) {
        if (!IsEntryFolderName(name)) {
            continue;
        }
        const CFileDescriptor entry = OpenFolderAt(storeFd, name);
        if (!entry) {
            continue;
        }
        // The entry's newestHeader stays empty here, which tells Keep to read the newest file once
        // before comparing with it.
        Entry& loaded = entries[name];
        loaded.versions = ListVersionFiles(entry.Get());
        for (const StoredVersion& file : loaded.versions) {
            total += file.fileBytes;
        }
    }
    const std::lock_guard lock(m_mutex);
    m_entries = std::move(entries);
    m_total = total;
    m_loaded = true;
}

// The caller holds m_mutex. Only the records in memory change here; the returned paths are for the
// caller to unlink after letting go of the lock, so that no reader waits for the disk.
std::vector<std::string> CTextHistory::PruneLocked(const std::string& entry,
                                                   const std::string& written) {
    std::vector<std::string> gone;  // "entry/name"
    const auto remove = [&](const std::string& folder, const StoredVersion& file) {
        gone.push_back(folder + "/" + file.name);
        // The total is unsigned: without the min, a file counted larger than what is left would
        // wrap it to a huge number and make the loop below remove far too much.
        m_total -= std::min(m_total, file.fileBytes);
    };
    // The oldest of this entry first, then the oldest of the whole folder.
    std::vector<StoredVersion>& own = m_entries[entry].versions;
    // At least one version stays, so a limit of 0 acts like 1. With a limit of 3 and five
    // versions, the two oldest go.
    while (own.size() > m_limits.versionsPerEntry && own.size() > 1) {
        remove(entry, own.front());
        own.erase(own.begin());
    }
    if (m_total <= m_limits.bytesPerFolder) {
        return gone;
    }
    // Points into m_entries, so no version may be erased while candidates are in use. That is why
    // the loop below collects names in removed and the erasing follows it.
    struct Candidate {
        const StoredVersion* file;
        const std::string* folder;
    };
    std::vector<Candidate> all;
    for (const auto& [folder, held] : m_entries) {
        for (const StoredVersion& file : held.versions) {
            // The version just written is spared even when it alone exceeds bytesPerFolder;
            // otherwise a Keep could succeed and leave nothing.
            if (!(folder == entry && file.name == written)) {
                all.push_back({&file, &folder});
            }
        }
    }
    // Across entries the time decides, as numbers count within one entry. The number settles
    // versions of the same second.
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        const KeptText& x = a.file->version;
        const KeptText& y = b.file->version;
        return x.when != y.when ? x.when < y.when : x.number < y.number;
    });
    std::set<std::pair<std::string, std::string>> removed;
    for (const Candidate& candidate : all) {
        // Tested before each removal, so it stops as soon as the total fits: with a total of 100,
        // a limit of 90 and oldest files of 6 each, two go and 88 remain.
        if (m_total <= m_limits.bytesPerFolder) {
            break;
        }
        remove(*candidate.folder, *candidate.file);
        removed.insert({*candidate.folder, candidate.file->name});
    }
    for (auto& [folder, held] : m_entries) {
        // Matched by folder and name together, since two entries can hold versions with the same
        // number and time and thus the same file name.
        std::erase_if(held.versions, [&, &name = folder](const StoredVersion& file) {
            return removed.contains({name, file.name});
        });
    }
    return gone;
}

// True when the text is now the newest version, whether written or already there. m_writeMutex is
// held throughout, so keeps run one after another; m_mutex is taken just for short stretches
// between the disk work, so lookups in memory are not held up.
bool CTextHistory::Keep(const std::string& key, std::string_view text, std::time_t when) {
    const std::lock_guard writing(m_writeMutex);
    std::string folder;
    TextHistoryLimits limits;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
        limits = m_limits;
        if (folder.empty() && !m_noStateFolder) {
            return false;
        }
    }
    if (folder.empty()) {
        Report("the state folder", "no home folder is known");
        return false;
    }
    // Cut before the header is made, so length and hash describe what is stored. Two texts that
    // differ only beyond textBytes therefore count as the same.
    text = text.substr(
        0, static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), limits.textBytes)));
    std::string problem;
    // The state folder's own level and the store's are the program's: a link
    // there is not followed.
    struct stat held {};
    if (m_store && (::fstat(m_store.Get(), &held) != 0 || held.st_nlink == 0)) {
        m_store.Reset();  // removed meanwhile: walk to the one there now
    }
    // The descriptor stays open from one Keep to the next, so the path is walked again only after
    // Flush, a change of folder or the folder's removal.
    if (!m_store) {
        m_store = OpenPrivateFolder(folder, 2, problem);
    }
    if (!m_store) {
        Report({}, problem);  // the problem names the folder
        return false;
    }
    const CFileDescriptor& store = m_store;
    LoadStore(store.Get());
    const std::string entryName = EntryName(key);
    const CFileDescriptor entry =
        OpenPrivateFolderAt(store.Get(), entryName, folder + "/" + entryName, problem);
    if (!entry) {
        Report({}, problem);
        return false;
    }

    std::string header = Header(text);
    // The first version is 1, later ones follow the highest number present, so numbers may have
    // gaps at the start once old versions have gone but still rise with each write.
    std::uint64_t number = 1;
    std::string newestName;
    std::string newestHeader;
    {
        const std::lock_guard lock(m_mutex);
        const Entry& known = m_entries[entryName];
        if (!known.versions.empty()) {
            number = known.versions.back().version.number + 1;
            newestName = known.versions.back().name;
            newestHeader = known.newestHeader;
        }
    }
    if (!newestName.empty() && newestHeader.empty()) {
        // Read whole once: a newest version a crash left torn is no match,
        // whatever its header says.
        std::string bytes;
        std::uint64_t size = 0;
        ParsedHeader parsed;
        if (ReadVersion(entry.Get(), newestName, false, limits.textBytes + kHeaderLimit, bytes,
                        size) == VersionRead::Read &&
            IsWhole(bytes, parsed)) {
            newestHeader = bytes.substr(0, parsed.length);
        }
    }
    // Nothing is written and when is not used: the version keeps the time at which its text was
    // first seen. A text that returns after another one does get a new version, as only the newest
    // is compared.
    if (!newestName.empty() && newestHeader == header) {
        const std::lock_guard lock(m_mutex);
        // Remembered so that the next Keep of this entry compares in memory without reading the
        // file.
        m_entries[entryName].newestHeader = header;
        m_knownKept.insert(key);
        return true;  // the same text as the newest version
    }

    // Every version is written whole under one name, then renamed to its
    // own: the leftovers of a write that was killed are then always those
    // of that name, and the next write clears them away. No sync here: Flush
    // syncs once for all, and a version cut short by a crash is told by its
    // header.
    const std::string name = VersionFileName(number, when);
    std::string bytes = header;
    bytes.append(text);
    {
        // The oldest version that the new one pushes out lends its file: a
        // file system makes and frees files far more slowly than it
        // rewrites one.
        std::string recycled;
        {
            const std::lock_guard lock(m_mutex);
            std::vector<StoredVersion>& own = m_entries[entryName].versions;
            // Uses >= because the new version is not in the list yet: with a limit of 5 and five
            // versions, the oldest gives its file and the count is 5 again after the write.
            if (!own.empty() && own.size() >= limits.versionsPerEntry) {
                recycled = own.front().name;
                m_total -= std::min(m_total, own.front().fileBytes);
                own.erase(own.begin());
            }
        }
        if (!recycled.empty()) {
            (void)::renameat(entry.Get(), recycled.c_str(), entry.Get(), kIncomingName);
        }
    }
    if (!WriteFileWhole(entry.Get(), kIncomingName, name, bytes, 0600, false)) {
        Report(folder + "/" + entryName + "/" + name, "the file could not be written");
        return false;
    }
    std::vector<std::string> gone;
    {
        const std::lock_guard lock(m_mutex);
        Entry& known = m_entries[entryName];
        // The version records the text's length, fileBytes the whole file's. For "abc" that is 3
        // and 51 + 3 = 54; the total counts the latter, as LoadStore does from the file sizes.
        known.versions.push_back({{number, when, text.size()}, name, bytes.size()});
        known.newestHeader = header;
        m_total += bytes.size();
        m_knownKept.insert(key);
        m_unsynced = true;
        // Runs after the new version is in the records, so both limits count it.
        gone = PruneLocked(entryName, name);
    }
    // The paths are relative to the store. m_writeMutex is still held, so no other Keep can be
    // writing in these folders meanwhile.
    for (const std::string& path : gone) {
        (void)::unlinkat(store.Get(), path.c_str(), 0);
    }
    return true;
}

void CTextHistory::Flush() {
    CFileDescriptor store;
    {
        const std::lock_guard writing(m_writeMutex);
        // Moved out even when nothing needs syncing; the descriptor is then closed on return, and
        // the next Keep opens the folder again.
        store = std::move(m_store);
        const std::lock_guard lock(m_mutex);
        if (!m_unsynced) {
            return;
        }
        // Cleared before the sync and not after it: a version written while the disk is busy sets
        // it again and is covered by the next Flush.
        m_unsynced = false;
    }
    // Outside the locks, so a keep that comes meanwhile does not wait for
    // the disk: every version written since the last flush, and the renames
    // that named them, in one go.
    if (store) {
        (void)::syncfs(store.Get());
    }
}

// Remembers only a yes. A key without versions is looked up on disk each time, so a version that
// appears later is found.
bool CTextHistory::HasVersions(const std::string& key) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_folder.empty() || m_knownKept.contains(key)) {
            return !m_folder.empty();
        }
    }
    // Called without m_mutex, which Versions takes itself.
    const bool has = !Versions(key).empty();
    if (has) {
        const std::lock_guard lock(m_mutex);
        m_knownKept.insert(key);
    }
    return has;
}

// Lists from the disk and not from m_entries, so it works before any Keep has loaded the store.
// Oldest first. Only the header and the file's length are checked, not the hash, so Read can still
// refuse a version listed here.
std::vector<KeptText> CTextHistory::Versions(const std::string& key) {
    std::string folder;
    TextHistoryLimits limits;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
        limits = m_limits;
    }
    std::vector<KeptText> versions;
    if (folder.empty()) {
        return versions;
    }
    const std::string entryPath = folder + "/" + EntryName(key);
    const CFileDescriptor entry(
        ::open(entryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) {
        return versions;
    }
    for (const StoredVersion& file : ListVersionFiles(entry.Get())) {
        std::string start;
        std::uint64_t size = 0;
        ParsedHeader header;
        const VersionRead read = ReadVersion(entry.Get(), file.name, true, 0, start, size);
        if (read == VersionRead::Gone) {
            continue;  // let go by a writer meanwhile
        }
        // The start of the file is enough to notice a torn one: a header that says 1000 bytes in a
        // file that holds fewer does not add up to size.
        if (read != VersionRead::Read || !ParseHeader(start, header) ||
            header.length + header.bytes != size || header.bytes > limits.textBytes) {
            Report(entryPath + "/" + file.name, "a damaged file, passed over");
            continue;
        }
        KeptText version = file.version;
        version.bytes = header.bytes;
        versions.push_back(version);
    }
    return versions;
}

// Finds the file by number, since its name also contains a time the caller does not pass. The hash
// is checked over the whole text, and text is assigned only on success, so a failure leaves the
// caller's string alone.
bool CTextHistory::Read(const std::string& key, std::uint64_t number, std::string& text) {
    std::string folder;
    TextHistoryLimits limits;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
        limits = m_limits;
    }
    if (folder.empty()) {
        return false;
    }
    const std::string entryPath = folder + "/" + EntryName(key);
    const CFileDescriptor entry(
        ::open(entryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) {
        return false;
    }
    for (const StoredVersion& file : ListVersionFiles(entry.Get())) {
        if (file.version.number != number) {
            continue;
        }
        const std::string path = entryPath + "/" + file.name;
        std::string bytes;
        std::uint64_t size = 0;
        const VersionRead result = ReadVersion(entry.Get(), file.name, false,
                                               limits.textBytes + kHeaderLimit, bytes, size);
        if (result == VersionRead::Gone) {
            return false;  // let go by a writer meanwhile
        }
        ParsedHeader header;
        if (result != VersionRead::Read) {
            Report(path, "the file cannot be read");
            return false;
        }
        if (!IsWhole(bytes, header)) {
            Report(path, "a damaged file, passed over");
            return false;
        }
        text = bytes.substr(header.length);
        return true;
    }
    return false;
}

// Takes the newest name from memory when the store is loaded, which saves listing the folder and
// reading each version's header. Without a known name it goes through Versions and Read.
bool CTextHistory::ReadNewest(const std::string& key, std::string& text) {
    std::string folder;
    std::string newest;
    std::uint64_t bound = 0;
    const std::string name = EntryName(key);
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
        bound = m_limits.textBytes + kHeaderLimit;
        // The lookup and the copy of the name happen under the lock, as a Keep may change the list
        // right after.
        if (const auto known = m_entries.find(name);
            m_loaded && known != m_entries.end() && !known->second.versions.empty()) {
            newest = known->second.versions.back().name;
        }
    }
    if (folder.empty()) {
        return false;
    }
    if (newest.empty()) {
        const std::vector<KeptText> versions = Versions(key);
        return !versions.empty() && Read(key, versions.back().number, text);
    }
    const std::string entryPath = folder + "/" + name;
    const CFileDescriptor entry(
        ::open(entryPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::string bytes;
    std::uint64_t size = 0;
    ParsedHeader header;
    // A file that left meanwhile gives false without a report, like any other failure to open or
    // read it here.
    if (!entry ||
        ReadVersion(entry.Get(), newest, false, bound, bytes, size) != VersionRead::Read) {
        return false;
    }
    if (!IsWhole(bytes, header)) {
        Report(entryPath + "/" + newest, "a damaged file, passed over");
        return false;
    }
    text = bytes.substr(header.length);
    return true;
}

// Holds m_writeMutex to the end, so no Keep can write into the folder while it is removed. The key
// leaves m_entries and m_knownKept first; a later Keep starts again at number 1.
void CTextHistory::Forget(const std::string& key) {
    const std::lock_guard writing(m_writeMutex);
    std::string folder;
    const std::string name = EntryName(key);
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
        if (folder.empty()) {
            return;
        }
        if (const auto known = m_entries.find(name); known != m_entries.end()) {
            for (const StoredVersion& file : known->second.versions) {
                m_total -= std::min(m_total, file.fileBytes);
            }
            m_entries.erase(known);
        }
        m_knownKept.erase(key);
    }
    // Makes remove_all return its failures instead of throwing; they are ignored, and a folder
    // that does not exist is not an error.
    std::error_code error;
    fs::remove_all(fs::path(folder) / name, error);
}

// With no keys, every entry folder goes. The folders come from the disk, so entries not loaded
// into m_entries are removed too.
void CTextHistory::ForgetAllBut(const std::vector<std::string>& keys) {
    const std::lock_guard writing(m_writeMutex);
    std::string folder;
    {
        const std::lock_guard lock(m_mutex);
        folder = m_folder;
    }
    if (folder.empty()) {
        return;
    }
    std::set<std::string> kept;
    // Folder names are hashes that cannot be turned back into keys, so the keys to keep are hashed
    // and compared as names.
    for (const std::string& key : keys) {
        kept.insert(EntryName(key));
    }
    const CFileDescriptor store(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> gone;
    // Without a store folder there is nothing to remove, but the remembered keys are still trimmed
    // below.
    if (store) {
        for (const std::string& name : FolderNames(store.Get())) {
            if (IsEntryFolderName(name) && !kept.contains(name)) {
                gone.push_back(name);
            }
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        for (const std::string& name : gone) {
            if (const auto known = m_entries.find(name); known != m_entries.end()) {
                for (const StoredVersion& file : known->second.versions) {
                    m_total -= std::min(m_total, file.fileBytes);
                }
                m_entries.erase(known);
            }
        }
        // This set holds keys and not folder names, so it is matched against keys itself. A
        // forgotten key left in it would make HasVersions answer true without looking at the disk.
        std::erase_if(m_knownKept, [&](const std::string& key) {
            return std::find(keys.begin(), keys.end(), key) == keys.end();
        });
    }
    std::error_code error;
    for (const std::string& name : gone) {
        fs::remove_all(fs::path(folder) / name, error);
    }
}
