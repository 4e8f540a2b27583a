/*
 * Turns the locale named by the environment into a LANGID from the table below, and a LANGID back
 * into a tag. GetUserDefaultLangID takes the first non-empty variable of LC_ALL, LC_MESSAGES and
 * LANG. It drops any codeset or modifier, then looks for an exact entry, then for the language's
 * first entry, and otherwise answers 0x0409. AfxLanguageTag builds its tags once, in table order,
 * so one index serves both.
 */
#include "win/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Locale {
    const char* name; // language, or language_TERRITORY
    LANGID id;
};

// The common desktop languages; a language without its territory takes the
// first entry of that language.
const Locale kLocales[] = {
    {"zh_CN", 0x0804}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404}, {"zh_HK", 0x0c04}, {"zh_MO", 0x1404},
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0c09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"de_DE", 0x0407}, {"de_AT", 0x0c07},
    {"de_CH", 0x0807}, {"fr_FR", 0x040c}, {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c},
    {"es_ES", 0x0c0a}, {"es_MX", 0x080a}, {"it_IT", 0x0410}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"ru_RU", 0x0419}, {"nl_NL", 0x0413}, {"pl_PL", 0x0415}, {"sv_SE", 0x041d}, {"tr_TR", 0x041f},
    {"uk_UA", 0x0422}, {"cs_CZ", 0x0405}, {"vi_VN", 0x042a}, {"th_TH", 0x041e}, {"ar_SA", 0x0401},
};

} // namespace

LANGID GetUserDefaultLangID() {
    const char* value = nullptr;
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        value = std::getenv(var);
        if (value != nullptr && *value != 0)
            break;
        // An empty variable counts as unset and the search moves on; clearing value means none set
        // leaves it null.
        value = nullptr;
    }
    // Without a locale, or in the C locale, the user's language is US English.
    if (value == nullptr || std::strcmp(value, "C") == 0 || std::strcmp(value, "POSIX") == 0 ||
        std::strncmp(value, "C.", 2) == 0)
        return 0x0409;
    std::string name(value);
    // Example: "de_AT.UTF-8@euro" becomes "de_AT", which matches its entry exactly.
    name = name.substr(0, name.find_first_of(".@"));
    for (const Locale& l : kLocales)
        if (name == l.name)
            return l.id;
    // Example: "de_LI" has no entry, so "de" takes the first de_ entry, de_DE; requiring '_' right
    // after the prefix keeps "e" from matching "en_US".
    std::string language = name.substr(0, name.find('_'));
    for (const Locale& l : kLocales)
        if (std::strncmp(l.name, language.c_str(), language.size()) == 0 &&
            l.name[language.size()] == '_')
            return l.id;
    return 0x0409;
}

const char* AfxLanguageTag(LANGID id) {
    // The entries' names written the web's way ("en_GB" as "en-GB").
    static const auto tags = [] {
        std::vector<std::string> all;
        for (const Locale& l : kLocales) {
            std::string tag(l.name);
            std::replace(tag.begin(), tag.end(), '_', '-');
            all.push_back(tag);
        }
        return all;
    }();
    // Null for an id not in the table; the returned pointer lasts, as the vector is a
    // function-local static.
    for (size_t i = 0; i < std::size(kLocales); ++i)
        if (kLocales[i].id == id)
            return tags[i].c_str();
    return nullptr;
}
