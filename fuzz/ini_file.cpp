// config.ini as the user may have left it: any bytes, loaded from a real
// file, then edited as the dialogs edit it, saved and loaded again.
//
// The input is the file's content, optionally followed by edits after a
// line "#EDITS": one edit a line, "section|key|value" for WriteString or
// "section|key|#number" for WriteInt (fields in UTF-8, up to a zero).
//
// What must hold, from the store's rules (IniFile.h):
// - A value written is what a lookup of the same section and key returns at
//   once, unless the key line cannot be found by its key under the loose
//   rules: a key holding "=" (the value starts at the line's first "="), a
//   key line holding "//" (a comment), or a key starting with white space
//   (lines are looked up without their indent).
// - Saving and loading again keeps every line, so every lookup and the
//   settings read from the file give what they gave before the save, and a
//   second save writes the same bytes, unless an edit put a line break in a
//   line or a key line starts with white space (dropped when read back).
#include "Check.h"

#include "config/Crypt.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "win/Windows.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

struct Edit {
    std::u16string section, key, value;
    bool isInt = false;
    int number = 0;
};

struct Lookup {
    bool found = false;
    std::u16string value;
    bool operator==(const Lookup&) const = default;
};

const std::string kEditsMarker = "\n#EDITS\n";
constexpr size_t kMaxEdits = 8;

std::string Utf8(const std::u16string& text) { return AfxToUtf8(text.c_str()); }

// The field up to its first zero, as the API sees a wide string.
std::u16string Field(const std::string& bytes) {
    std::u16string text = AfxFromUtf8(bytes).str();
    return text.substr(0, text.find(u'\0'));
}

std::vector<Edit> ParseEdits(const std::string& script) {
    std::vector<Edit> edits;
    std::istringstream lines(script);
    std::string line;
    while (edits.size() < kMaxEdits && std::getline(lines, line)) {
        size_t bar1 = line.find('|');
        size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar2 == std::string::npos)
            continue;
        Edit edit;
        edit.section = Field(line.substr(0, bar1));
        edit.key = Field(line.substr(bar1 + 1, bar2 - bar1 - 1));
        std::string value = line.substr(bar2 + 1);
        if (!value.empty() && value[0] == '#') {
            edit.isInt = true;
            long long n = std::strtoll(value.c_str() + 1, nullptr, 10);
            edit.number = static_cast<int>(n); // any int will do
            edit.value = AfxFromUtf8(std::to_string(edit.number)).str();
        } else {
            edit.value = Field(value);
        }
        edits.push_back(edit);
    }
    return edits;
}

bool HasLineBreak(const std::u16string& text) {
    return text.find_first_of(u"\r\n") != std::u16string::npos;
}

bool StartsWithSpace(const std::u16string& text) {
    return !text.empty() && IsCharSpaceW(text[0]);
}

// The key line can be found by its key and gives the value back.
bool Findable(const Edit& edit) {
    std::u16string keyLine = edit.key + u"=" + edit.value;
    return edit.key.find(u'=') == std::u16string::npos &&
           keyLine.find(u"//") == std::u16string::npos && !StartsWithSpace(edit.key);
}

// Every line written reads back as the same one line.
bool KeepsItsLines(const Edit& edit) {
    return !HasLineBreak(edit.section) && !HasLineBreak(edit.key) && !HasLineBreak(edit.value) &&
           !StartsWithSpace(edit.key);
}

Lookup Get(const CIniFile& ini, const Edit& edit) {
    CString value;
    Lookup lookup;
    lookup.found = ini.GetString(edit.section.c_str(), edit.key.c_str(), value);
    lookup.value = value.str();
    return lookup;
}

// Every setting the program reads from the file, as one text.
std::u16string Settings(const CIniFile& ini) {
    AppSettings s;
    LoadAppSettings(ini, CCrypt(), s);
    CString all;
    all.Format(u"%d|%d|%d|%d|%d|%d|%d|%d|", s.authMode, s.checkIntervalMinutes,
               s.startWithWindows, s.quitOnClose, s.soundOn, s.keepPassword, s.autoLogin, s.port);
    return all.str() + s.userName.str() + u"|" + s.password.str() + u"|" + s.server.str() + u"|" +
           s.context.str();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    FUZZ_CHECK(out.good(), "cannot write %s", path.c_str());
}

// A folder of this process's own, in memory where there is one: saving
// syncs the file, which a disk makes slow.
std::string g_folder;

void RemoveFolder() {
    unlink((g_folder + "/config.ini").c_str());
    unlink((g_folder + "/config.ini.tmp").c_str());
    rmdir(g_folder.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/pinewick-fuzz-ini-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "cannot make a folder in %s", base.c_str());
    g_folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<Edit> edits;
    size_t marker = input.find(kEditsMarker);
    if (marker != std::string::npos) {
        edits = ParseEdits(input.substr(marker + kEditsMarker.size()));
        input.resize(marker + 1);
    }

    const std::string path = g_folder + "/config.ini";
    const CString widePath = AfxFromUtf8(path);
    WriteFile(path, input);

    CIniFile ini;
    ini.SetCodePage(CP_UTF8); // as the application loads it
    FUZZ_CHECK(ini.Load(widePath), "a readable file must load");

    bool linesKept = true;
    for (const Edit& edit : edits) {
        if (edit.isInt)
            FUZZ_CHECK(ini.WriteInt(edit.section.c_str(), edit.key.c_str(), edit.number), "WriteInt");
        else
            FUZZ_CHECK(ini.WriteString(edit.section.c_str(), edit.key.c_str(), edit.value.c_str()),
                       "WriteString");
        linesKept = linesKept && KeepsItsLines(edit);
        if (Findable(edit)) {
            Lookup got = Get(ini, edit);
            FUZZ_CHECK(got.found && got.value == edit.value,
                       "[%s] %s written as \"%s\" reads back %s \"%s\"", Utf8(edit.section).c_str(),
                       Utf8(edit.key).c_str(), Utf8(edit.value).c_str(),
                       got.found ? "as" : "as missing,", Utf8(got.value).c_str());
            int number = 0;
            if (edit.isInt)
                FUZZ_CHECK(ini.GetInt(edit.section.c_str(), edit.key.c_str(), number) &&
                               number == edit.number,
                           "WriteInt %d reads back as %d", edit.number, number);
        }
    }

    std::vector<Lookup> before;
    for (const Edit& edit : edits)
        before.push_back(Get(ini, edit));
    const std::u16string settingsBefore = Settings(ini);

    FUZZ_CHECK(ini.Save(), "saving to a writable folder must succeed");
    const std::string saved = ReadFile(path);

    CIniFile again;
    again.SetCodePage(CP_UTF8);
    FUZZ_CHECK(again.Load(widePath), "the saved file must load");
    FUZZ_CHECK(again.Save(), "saving again must succeed");
    const std::string savedAgain = ReadFile(path);

    if (linesKept) {
        for (size_t i = 0; i < edits.size(); ++i) {
            Lookup got = Get(again, edits[i]);
            FUZZ_CHECK(got == before[i], "[%s] %s read \"%s\" before saving, \"%s\" after",
                       Utf8(edits[i].section).c_str(), Utf8(edits[i].key).c_str(),
                       Utf8(before[i].value).c_str(), Utf8(got.value).c_str());
        }
        std::u16string settingsAfter = Settings(again);
        FUZZ_CHECK(settingsAfter == settingsBefore, "settings before saving: %s\n  after: %s",
                   Utf8(settingsBefore).c_str(), Utf8(settingsAfter).c_str());
        FUZZ_CHECK(savedAgain == saved, "saving what was loaded changed the file (%zu to %zu bytes)",
                   saved.size(), savedAgain.size());
    }
    return 0;
}
