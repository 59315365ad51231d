// SPDX-License-Identifier: MIT
// LoadSettings and SaveSettings: the settings file (SettingsFilePath) in the
// settings folder (settings_folder.h; the working directory unless the start
// named another), its "Settings" section and one "UrltoWatch_<slot>" section
// per slot.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/settings_folder.h"
#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "platform/profile_file.h"
#include "platform/settings_folder.h"

namespace {

constexpr const char* kCaption = "Tolvane";
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kEntrySectionPrefix = "UrltoWatch_";

std::string EntrySection(int slot) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%i", kEntrySectionPrefix, slot);
    return name;
}

// The entry's rules of its page text, each key only where it is set.
constexpr const char* kWatchOnlyKey = "WatchOnly";
constexpr const char* kLeaveOutKey = "LeaveOut";
constexpr const char* kIgnoreLinesKey = "IgnoreLines";
constexpr const char* kBrowserKey = "Browser";
constexpr const char* kTextHashKey = "TextHash";
constexpr const char* kTextFormatKey = "TextFormat";

std::string Hex16(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The text's hash and, for an entry with rules, a hash of the rules it was
// taken under: read back under other rules (edited by hand meanwhile), it is
// no baseline for them and is taken again quietly.
std::string FormatHash(TextHash hash, const PageRules& rules) {
    std::string text = Hex16(hash);
    if (!rules.Empty()) {
        const std::string ruleText = PageRulesText(rules);
        text += ":" + Hex16(PageTextHash(ruleText.data(), static_cast<int>(ruleText.size())));
    }
    return text;
}

// Anything but what FormatHash gives for these rules reads as no hash.
TextHash ParseHash(const std::string& text, const PageRules& rules) {
    if (text.size() < 16 || text.find_first_not_of("0123456789abcdef") < 16) {
        return kNoTextHash;
    }
    const TextHash hash = std::stoull(text.substr(0, 16), nullptr, 16);
    return FormatHash(hash, rules) == text ? hash : kNoTextHash;
}

std::string FormatInt(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string ReadText(const CProfileFile& file, const std::string& section, const char* key,
                     const char* defaultText) {
    std::string value;
    if (!file.GetText(section.c_str(), key, value)) {
        value = defaultText;
    }
    // Whole, however long, in whatever encoding the file holds; only a stray
    // NUL byte ends it, since the value travels on as a C text.
    value.resize(std::min(value.find('\0'), value.size()));
    return value;
}

// The working directory, the separator and the file name, however long the
// directory is. When the directory cannot be read the name alone is used: it
// still names the file in the working directory wherever the process may
// reach it, and never puts the file somewhere the user did not start from.
// A folder named at start-up (SetSettingsFolder) takes the directory's place.
std::string BuildSettingsPath(IWatchWindow& window) {
    if (!SettingsFolder().empty()) {
        return SettingsFilePath(SettingsFolder());
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error || folder.empty()) {
        window.ShowMessage("Error: source path can't be retrived!", kCaption, MessageIcon::Error);
        return SettingsFilePath("");
    }
    return SettingsFilePath(folder.string());
}

}  // namespace

void CWatchEngine::LoadSettings() {
    m_settingsPath = BuildSettingsPath(m_window);
    // The texts kept for the entries belong to the settings file's folder.
    std::error_code folderError;
    const std::filesystem::path settingsFile =
        std::filesystem::absolute(m_settingsPath, folderError);
    m_history.SetSettingsFolder(folderError ? std::string() : settingsFile.parent_path().string());
    if (!FileExists(m_settingsPath.c_str())) {
        // Every read below then gives its default; SaveSettings creates the file.
        m_window.ShowMessage("ini file can't be opened !", kCaption, MessageIcon::Error);
    }
    const CProfileFile file(m_settingsPath);
    // A file too large to be a settings file reads as empty and is never
    // replaced (the save fails); the program refuses it before it gets here.

    std::string modernWeb;
    m_modernWebInFile = file.GetText(kSettingsSection, "ModernWeb", modernWeb);
    m_modernWeb = file.GetInt(kSettingsSection, "ModernWeb", 0);
    // Hashes of texts made another way (or by a program that did not make
    // them) are not compared: the first fetch takes them again quietly.
    const bool hashesCurrent = file.GetInt(kSettingsSection, kTextFormatKey, 0) == kTextFormat;

    // Sections with an address become rows 0 to n-1 in file order, so that
    // rows stay numbered without gaps and a slot is in use exactly when its
    // row exists, even in a file edited by hand. Every address is kept,
    // whatever its scheme: one the fetcher refuses fails at each pass and is
    // saved back as it was. A section without an address makes no row; the
    // next save compacts the file.
    m_watchTable.fill(kFreeSlot);
    m_textHashes.fill(kNoTextHash);
    m_rules.fill(PageRules{});
    int row = 0;
    for (int slot = 0; slot < kWatchSlotCount; ++slot) {
        const std::string section = EntrySection(slot);
        const std::string address = ReadText(file, section, "URL", "");
        if (address.empty()) {
            continue;
        }
        m_window.InsertRow(row);
        m_window.SetRowText(row, kAddressColumn, address.c_str());
        // A change the user had not acknowledged when the file was saved.
        m_window.SetRowState(
            row, file.GetInt(section.c_str(), "Changed", 0) != 0 ? kChangedState : kWatchedState);
        const std::string name = ReadText(file, section, "Name", "");
        if (!name.empty()) {
            m_window.SetRowText(row, kNameColumn, name.c_str());
        }
        // An address without a checksum would read as a free slot; it is
        // watched as a new entry instead.
        const WatchSlot checksum = file.GetInt(section.c_str(), "Chksum", kFreeSlot);
        m_watchTable[static_cast<size_t>(row)] = checksum == kFreeSlot ? kNewSlot : checksum;
        PageRules& rules = m_rules[static_cast<size_t>(row)];
        rules.watchOnly = ReadText(file, section, kWatchOnlyKey, "");
        rules.leaveOut = ReadText(file, section, kLeaveOutKey, "");
        rules.ignoreLines = ReadText(file, section, kIgnoreLinesKey, "");
        rules.browser = file.GetInt(section.c_str(), kBrowserKey, 0) != 0;
        if (hashesCurrent) {
            m_textHashes[static_cast<size_t>(row)] =
                ParseHash(ReadText(file, section, kTextHashKey, ""), rules);
        }
        ++row;
    }

    m_useSound = file.GetInt(kSettingsSection, "UseSound", 0);
    m_timerPeriod = file.GetInt(kSettingsSection, "TimerPeriod", 0);
    RestartPeriodTimer();
    // Verbatim: a "%" in the name is an ordinary character.
    m_alertSoundName = ReadText(file, kSettingsSection, "AlertSoundName", "alert2.wav");
    m_notify = file.GetInt(kSettingsSection, "Notify", 1);
}

bool CWatchEngine::SaveSettings() {
    // One batch, saved once: the file is replaced atomically with the result
    // of these writes, and keys the program does not own (the update switch,
    // anything added by hand) stay as they are.
    CProfileFile file(m_settingsPath);
    file.SetText(kSettingsSection, "UseSound", FormatInt(m_useSound).c_str());
    file.SetText(kSettingsSection, "TimerPeriod", FormatInt(m_timerPeriod).c_str());
    file.SetText(kSettingsSection, "AlertSoundName", m_alertSoundName.c_str());
    if (m_notifyChanged) {
        file.SetText(kSettingsSection, "Notify", FormatInt(m_notify).c_str());
    }
    // Only a file that has the switch, or a switch that is on, gets the key:
    // files of users who never turn it on stay as they were.
    if (m_modernWebInFile || m_modernWeb != 0) {
        file.SetText(kSettingsSection, "ModernWeb", FormatInt(m_modernWeb).c_str());
        m_modernWebInFile = true;
    }
    if (m_modernWeb != 0) {
        file.SetText(kSettingsSection, kTextFormatKey, FormatInt(kTextFormat).c_str());
    }
    for (int slot = 0; slot < kWatchSlotCount; ++slot) {
        const std::string section = EntrySection(slot);
        file.SetText(section.c_str(), "Chksum",
                     FormatInt(m_watchTable[static_cast<size_t>(slot)]).c_str());
        // A slot without a row writes empty texts.
        file.SetText(section.c_str(), "Name", m_window.GetRowText(slot, kNameColumn).c_str());
        file.SetText(section.c_str(), "URL", m_window.GetRowText(slot, kAddressColumn).c_str());
        // The hash only means something with the switch on; the rules stay
        // whichever way it is, and neither key is written where unset.
        const TextHash hash = m_textHashes[static_cast<size_t>(slot)];
        const PageRules& rules = m_rules[static_cast<size_t>(slot)];
        if (m_modernWeb != 0 && hash != kNoTextHash) {
            file.SetText(section.c_str(), kTextHashKey, FormatHash(hash, rules).c_str());
        } else {
            file.DeleteKey(section.c_str(), kTextHashKey);
        }
        for (const auto& [key, value] :
             {std::pair{kWatchOnlyKey, &rules.watchOnly}, std::pair{kLeaveOutKey, &rules.leaveOut},
              std::pair{kIgnoreLinesKey, &rules.ignoreLines}}) {
            if (!value->empty()) {
                file.SetText(section.c_str(), key, value->c_str());
            } else {
                file.DeleteKey(section.c_str(), key);
            }
        }
        if (rules.browser) {
            file.SetText(section.c_str(), kBrowserKey, "1");
        } else {
            file.DeleteKey(section.c_str(), kBrowserKey);
        }
        // Kept only while the change is not acknowledged.
        if ((m_window.GetRowState(slot) & kChangedState) != 0) {
            file.SetText(section.c_str(), "Changed", "1");
        } else {
            file.DeleteKey(section.c_str(), "Changed");
        }
    }
    if (!file.Save()) {
        return false;
    }
    // The file now holds exactly these entries: the texts kept for any
    // other (an entry removed, an address or its rules changed) go.
    std::vector<std::string> keys;
    for (int row = 0; row < m_window.RowCount() && row < kWatchSlotCount; ++row) {
        keys.push_back(HistoryKey(row, m_modernWeb != 0));
    }
    m_history.ForgetAllBut(keys);
    return true;
}

bool CWatchEngine::SettingsFileExists() const {
    return FileExists(m_settingsPath.c_str());
}

int CWatchEngine::ReadUpdateSwitch() {
    m_disableUpdateCheck =
        GetProfileInt(kSettingsSection, "DisableSWCheckUpdt", 0, m_settingsPath.c_str());
    return m_disableUpdateCheck;
}

bool CWatchEngine::WriteUpdateSwitch(int flag) {
    m_disableUpdateCheck = flag;
    return WriteProfileText(kSettingsSection, "DisableSWCheckUpdt", FormatInt(flag).c_str(),
                            m_settingsPath.c_str());
}
