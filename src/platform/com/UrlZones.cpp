/*
 * Implements the zone manager and the security manager as registry readers and writers under the
 * current user's Internet Settings key. The zone manager fills each zone's attributes from
 * built-in defaults and then reads any stored values over them. It keeps action policies as one
 * DWORD per action. The security manager parses a URL into a lower-case scheme and host, then
 * looks that host and each parent domain up in the ZoneMap trees. Both classes are created through
 * Create, which hands the caller a reference from QueryInterface and drops the construction
 * reference.
 */
#include "com/UrlMon.h"

#include "com/UnknownImpl.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <cstring>
#include <new>
#include <string>

const CLSID CLSID_InternetSecurityManager = {
    0x7B8A2D94, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
const CLSID CLSID_InternetZoneManager = {
    0x7B8A2D95, 0x0AC9, 0x11D1, {0x89, 0x6C, 0x00, 0xC0, 0x4F, 0xB6, 0xBF, 0xC4}};
const IID IID_IInternetSecurityManager = {
    0x79EAC9EE, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};
const IID IID_IInternetZoneManager = {
    0x79EAC9EF, 0xBAF9, 0x11CE, {0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B}};

namespace platform::com {
namespace {

const std::u16string kSettings = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const DWORD kLastZone = URLZONE_UNTRUSTED;

// Gives the HRESULT_FROM_WIN32 form: success maps to S_OK, and any other code keeps its low 16
// bits under 0x8007, so ERROR_FILE_NOT_FOUND (2) becomes 0x80070002.
HRESULT FromWin32(LSTATUS status) {
    return status == ERROR_SUCCESS ? S_OK
                                   : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(status) & 0xFFFF));
}

// Zone 3, for example, gives kSettings + "\Zones\3".
std::u16string ZoneKey(DWORD zone) { return kSettings + u"\\Zones\\" + AfxUtf16FromUtf8(std::to_string(zone)); }

// Builds four upper-case hex digits from shifts 12, 8, 4 and 0, so 0x1200 gives "1200". Actions
// above 0xFFFF give an empty name, which both policy methods reject as E_INVALIDARG.
std::u16string ActionName(DWORD action) {
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string name;
    for (int shift = 12; shift >= 0; shift -= 4)
        name += static_cast<char16_t>(kHex[(action >> shift) & 15]);
    return action > 0xFFFF ? u"" : name;
}

// One value of a key of the current user's hive; false when absent or of
// another size than asked.
bool ReadValue(const std::u16string& key, const std::u16string& name, DWORD type, void* data,
               DWORD size) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    // actualSize starts at the buffer size, so a stored value larger than the buffer makes the
    // query fail instead of writing past it.
    DWORD actualType = 0, actualSize = size;
    LSTATUS status = RegQueryValueExW(hKey, name.c_str(), nullptr, &actualType,
                                      static_cast<BYTE*>(data), &actualSize);
    RegCloseKey(hKey);
    // A string may be shorter than the buffer, but a DWORD must be exactly the size asked for.
    return status == ERROR_SUCCESS && actualType == type && (type == REG_SZ || actualSize == size);
}

LSTATUS WriteValue(const std::u16string& key, const std::u16string& name, DWORD type,
                   const void* data, DWORD size) {
    HKEY hKey = nullptr;
    LSTATUS status = RegCreateKeyW(HKEY_CURRENT_USER, key.c_str(), &hKey);
    if (status != ERROR_SUCCESS)
        return status;
    status = RegSetValueExW(hKey, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(hKey);
    return status;
}

LSTATUS WriteText(const std::u16string& key, const std::u16string& name, LPCWSTR text) {
    // The size is in bytes and counts the terminator: "Internet" gives (8 + 1) * 2 = 18.
    return WriteValue(key, name, REG_SZ, text, static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR)));
}

void ReadText(const std::u16string& key, const std::u16string& name, WCHAR* text, int capacity) {
    ReadValue(key, name, REG_SZ, text, static_cast<DWORD>(capacity * sizeof(WCHAR)));
    // A stored string that fills the whole buffer arrives without a terminator, so the last slot
    // is always cleared.
    text[capacity - 1] = 0;
}

struct ZoneDefaults {
    LPCWSTR name;
    LPCWSTR description;
    DWORD flags;
};
// Indexed by zone number, so the five rows must stay in URLZONE_LOCAL_MACHINE to URLZONE_UNTRUSTED
// order, which kLastZone bounds.
const ZoneDefaults kZones[] = {
    {u"Computer", u"Your computer", 0x21},
    {u"Local intranet", u"Sites on your organisation's network", 0xDB},
    {u"Trusted sites", u"Sites you trust not to damage your computer or data", 0x43},
    {u"Internet", u"Sites that are not in other zones", 0x01},
    {u"Restricted sites", u"Sites that might damage your computer or data", 0x03},
};

class CZoneManager final : public CUnknownImpl<IInternetZoneManager, &IID_IInternetZoneManager> {
public:
    HRESULT STDMETHODCALLTYPE GetZoneAttributes(DWORD dwZone, ZONEATTRIBUTES* attributes) override {
        // Callers must set cbSize to at least the structure's size.
        if (attributes == nullptr || attributes->cbSize < sizeof(ZONEATTRIBUTES))
            return E_INVALIDARG;
        if (dwZone > kLastZone)
            return E_INVALIDARG;
        // Safe to index only because dwZone was checked against kLastZone above.
        const ZoneDefaults& defaults = kZones[dwZone];
        const std::u16string key = ZoneKey(dwZone);
        lstrcpynW(attributes->szDisplayName, defaults.name, MAX_ZONE_PATH);
        lstrcpynW(attributes->szDescription, defaults.description, MAX_ZONE_DESCRIPTION);
        attributes->szIconPath[0] = 0;
        ReadText(key, u"DisplayName", attributes->szDisplayName, MAX_ZONE_PATH);
        ReadText(key, u"Description", attributes->szDescription, MAX_ZONE_DESCRIPTION);
        ReadText(key, u"Icon", attributes->szIconPath, MAX_ZONE_PATH);
        // These fixed template levels stand unless the zone's key holds its own values.
        attributes->dwTemplateMinLevel = 0x10000;
        attributes->dwTemplateRecommended = 0x10500;
        attributes->dwTemplateCurrentLevel = 0x10500;
        attributes->dwFlags = defaults.flags;
        ReadValue(key, u"MinLevel", REG_DWORD, &attributes->dwTemplateMinLevel, sizeof(DWORD));
        ReadValue(key, u"RecommendedLevel", REG_DWORD, &attributes->dwTemplateRecommended, sizeof(DWORD));
        ReadValue(key, u"CurrentLevel", REG_DWORD, &attributes->dwTemplateCurrentLevel, sizeof(DWORD));
        ReadValue(key, u"Flags", REG_DWORD, &attributes->dwFlags, sizeof(DWORD));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetZoneAttributes(DWORD dwZone, ZONEATTRIBUTES* attributes) override {
        if (attributes == nullptr || attributes->cbSize < sizeof(ZONEATTRIBUTES) || dwZone > kLastZone)
            return E_INVALIDARG;
        // The texts may come without a terminator: cut them to their fields.
        attributes->szDisplayName[MAX_ZONE_PATH - 1] = 0;
        attributes->szDescription[MAX_ZONE_DESCRIPTION - 1] = 0;
        attributes->szIconPath[MAX_ZONE_PATH - 1] = 0;
        const std::u16string key = ZoneKey(dwZone);
        // The writes stop at the first failure, and the values already written stay. That
        // failure's code becomes the HRESULT.
        LSTATUS status = WriteText(key, u"DisplayName", attributes->szDisplayName);
        if (status == ERROR_SUCCESS)
            status = WriteText(key, u"Description", attributes->szDescription);
        if (status == ERROR_SUCCESS)
            status = WriteText(key, u"Icon", attributes->szIconPath);
        const std::pair<LPCWSTR, DWORD> numbers[] = {
            {u"MinLevel", attributes->dwTemplateMinLevel},
            {u"RecommendedLevel", attributes->dwTemplateRecommended},
            {u"CurrentLevel", attributes->dwTemplateCurrentLevel},
            {u"Flags", attributes->dwFlags}};
        // Once status has failed, the remaining numbers are skipped.
        for (const auto& [name, value] : numbers)
            if (status == ERROR_SUCCESS)
                status = WriteValue(key, name, REG_DWORD, &value, sizeof value);
        return FromWin32(status);
    }

    HRESULT STDMETHODCALLTYPE GetZoneActionPolicy(DWORD dwZone, DWORD dwAction, BYTE* pPolicy,
                                                  DWORD cbPolicy, URLZONEREG) override {
        if (pPolicy == nullptr || cbPolicy != sizeof(DWORD) || dwZone > kLastZone ||
            ActionName(dwAction).empty())
            return E_INVALIDARG;
        // With no stored value, Restricted sites disallow the action and every other zone queries.
        DWORD policy = dwZone == URLZONE_UNTRUSTED ? URLPOLICY_DISALLOW : URLPOLICY_QUERY;
        ReadValue(ZoneKey(dwZone), ActionName(dwAction), REG_DWORD, &policy, sizeof policy);
        // pPolicy is a byte buffer of exactly four bytes and may be unaligned, so the value is
        // copied rather than assigned.
        std::memcpy(pPolicy, &policy, sizeof policy);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetZoneActionPolicy(DWORD dwZone, DWORD dwAction, BYTE* pPolicy,
                                                  DWORD cbPolicy, URLZONEREG) override {
        if (pPolicy == nullptr || cbPolicy != sizeof(DWORD) || dwZone > kLastZone ||
            ActionName(dwAction).empty())
            return E_INVALIDARG;
        // The caller's four bytes are stored as given; the policy value itself is not checked.
        return FromWin32(WriteValue(ZoneKey(dwZone), ActionName(dwAction), REG_DWORD, pPolicy, cbPolicy));
    }
};

struct Site {
    std::u16string scheme;
    std::u16string host; // lower case
};

// "scheme://host" with nothing after the host (a pattern), or a whole URL
// (anything after the host is ignored). False when there is no host.
bool ParseSite(LPCWSTR text, bool pattern, Site* site) {
    if (text == nullptr)
        return false;
    std::u16string url(text);
    size_t colon = url.find(u"://");
    // A colon at position 0 means an empty scheme.
    if (colon == 0 || colon == std::u16string::npos)
        return false;
    site->scheme.clear();
    for (char16_t c : url.substr(0, colon)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.'))
            return false;
        site->scheme += static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    std::u16string rest = url.substr(colon + 3);
    size_t end = rest.find_first_of(u"/?#");
    if (end != std::u16string::npos) {
        if (pattern)
            return false;
        rest.erase(end);
    }
    // Any user information up to the last '@' is dropped.
    size_t at = rest.rfind(u'@');
    if (at != std::u16string::npos)
        rest.erase(0, at + 1);
    size_t port = rest.rfind(u':');
    if (port != std::u16string::npos && rest.find(u']') == std::u16string::npos)
        rest.erase(port);
    site->host.clear();
    for (char16_t c : rest) {
        if (c <= ' ' || c == '\\' || c == '%' || c == '"')
            return false;
        site->host += static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    // An empty host fails, and so does one longer than 253 characters.
    return !site->host.empty() && site->host.size() <= 253;
}

std::u16string MapKey(bool esc, const std::u16string& host) {
    return kSettings + (esc ? u"\\ZoneMap\\EscDomains\\" : u"\\ZoneMap\\Domains\\") + host;
}

class CSecurityManager final
    : public CUnknownImpl<IInternetSecurityManager, &IID_IInternetSecurityManager> {
public:
    HRESULT STDMETHODCALLTYPE MapUrlToZone(LPCWSTR pwszUrl, DWORD* pdwZone, DWORD) override {
        if (pdwZone == nullptr || pwszUrl == nullptr)
            return E_INVALIDARG;
        std::u16string url(pwszUrl);
        // Only the lower-case "file:" prefix is matched here.
        if (url.rfind(u"file:", 0) == 0) {
            *pdwZone = URLZONE_LOCAL_MACHINE;
            return S_OK;
        }
        Site site;
        *pdwZone = URLZONE_INTERNET;
        if (!ParseSite(pwszUrl, false, &site))
            return S_OK;
        // The site itself, then each domain above it.
        for (std::u16string host = site.host; !host.empty();) {
            DWORD zone = 0;
            // Domains is checked before EscDomains, and in each tree the scheme's value before
            // "*". The ESC flag is stripped from whatever value is found.
            for (bool esc : {false, true})
                if (ReadValue(MapKey(esc, host), site.scheme, REG_DWORD, &zone, sizeof zone) ||
                    ReadValue(MapKey(esc, host), u"*", REG_DWORD, &zone, sizeof zone)) {
                    *pdwZone = zone & ~static_cast<DWORD>(URLZONE_ESC_FLAG);
                    return S_OK;
                }
            size_t dot = host.find(u'.');
            host = dot == std::u16string::npos ? std::u16string() : host.substr(dot + 1);
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetZoneMapping(DWORD dwZone, LPCWSTR lpszPattern, DWORD dwFlags) override {
        Site site;
        // The flag only chooses the EscDomains tree; the zone bound is checked on the number
        // without it.
        const bool esc = (dwZone & URLZONE_ESC_FLAG) != 0;
        const DWORD zone = dwZone & ~static_cast<DWORD>(URLZONE_ESC_FLAG);
        if (zone > kLastZone || !ParseSite(lpszPattern, true, &site))
            return E_INVALIDARG;
        const std::u16string key = MapKey(esc, site.host);
        // Deleting ignores the zone number and removes the scheme's value from the chosen tree. A
        // missing key gives 0x80070002.
        if (dwFlags == SZM_DELETE) {
            HKEY hKey = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS)
                return FromWin32(ERROR_FILE_NOT_FOUND);
            LSTATUS status = RegDeleteValueW(hKey, site.scheme.c_str());
            RegCloseKey(hKey);
            return FromWin32(status);
        }
        if (dwFlags != SZM_CREATE)
            return E_INVALIDARG;
        DWORD mapped = 0;
        // Both trees are searched: the scheme already mapped to another zone, or to the same zone
        // in the other tree, fails. The same zone in the same tree is simply written again.
        for (bool anyEsc : {false, true})
            if (ReadValue(MapKey(anyEsc, site.host), site.scheme, REG_DWORD, &mapped, sizeof mapped) &&
                (mapped != zone || anyEsc != esc))
                return FromWin32(ERROR_FILE_EXISTS);
        // The stored zone never carries URLZONE_ESC_FLAG; the tree records it.
        return FromWin32(WriteValue(key, site.scheme, REG_DWORD, &zone, sizeof zone));
    }
};

template <class Object>
HRESULT Create(REFIID riid, void** ppv) {
    // The object starts with one reference. QueryInterface adds one on success, and Release drops
    // the construction reference, so a failed query deletes the object and the caller keeps
    // nothing.
    auto* object = new (std::nothrow) Object;
    if (object == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace

HRESULT CreateInternetZoneManager(REFIID riid, void** ppv) { return Create<CZoneManager>(riid, ppv); }

HRESULT CreateInternetSecurityManager(REFIID riid, void** ppv) {
    return Create<CSecurityManager>(riid, ppv);
}

} // namespace platform::com
