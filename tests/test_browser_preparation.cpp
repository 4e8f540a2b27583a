// The browser preparation against the zone and security managers of the
// platform, with the current user's hive in a temporary folder: the zone
// flag before login, the server's site mapped by the flag's state, the six
// actions allowed, and the pop-up blocker's value.
#include "app/AppState.h"
#include "app/BrowserPreparation.h"
#include "com/UrlMon.h"
#include "support/TempDir.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace pinewick::test;

namespace {

const char16_t kZones[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";

bool ReadDword(const char16_t* key, const char16_t* name, DWORD* value) {
    HKEY hKey = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &hKey) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = sizeof *value;
    LSTATUS status = RegQueryValueExW(hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(hKey);
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof *value;
}

class BrowserPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("PINEWICK_REGISTRY_USER", m_temp.file("user.reg").c_str(), 1);
        setenv("PINEWICK_REGISTRY_MACHINE", m_temp.file("machine.reg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_temp.path().c_str(), 1);
        g_appState.server = u"oa.example.com";
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        g_appState = AppState{};
        for (const char* name : {"PINEWICK_REGISTRY_USER", "PINEWICK_REGISTRY_MACHINE", "XDG_RUNTIME_DIR"})
            unsetenv(name);
    }

    DWORD TrustedFlags() {
        IInternetZoneManager* zones = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IInternetZoneManager, reinterpret_cast<void**>(&zones)),
                  S_OK);
        ZONEATTRIBUTES attributes = {};
        attributes.cbSize = sizeof attributes;
        EXPECT_EQ(zones->GetZoneAttributes(URLZONE_TRUSTED, &attributes), S_OK);
        zones->Release();
        return attributes.dwFlags;
    }

    DWORD ZoneOf(const char16_t* url) {
        IInternetSecurityManager* security = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_InternetSecurityManager, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IInternetSecurityManager, reinterpret_cast<void**>(&security)),
                  S_OK);
        DWORD zone = 99;
        EXPECT_EQ(security->MapUrlToZone(url, &zone, 0), S_OK);
        security->Release();
        return zone;
    }

    TempDir m_temp{"pinewick-browser"};
};

} // namespace

TEST_F(BrowserPreparationTest, BeforeLoginTheTrustedZoneAsksForVerification) {
    EXPECT_EQ(TrustedFlags() & ZAFLAGS_REQUIRE_VERIFICATION, 0u);
    RequireTrustedZoneVerification();
    EXPECT_EQ(TrustedFlags() & ZAFLAGS_REQUIRE_VERIFICATION, static_cast<DWORD>(ZAFLAGS_REQUIRE_VERIFICATION));
    DWORD stored = 0;
    ASSERT_TRUE(ReadDword(kZones, u"Flags", &stored));
    EXPECT_EQ(stored, TrustedFlags());
    // Only the flag changed.
    RequireTrustedZoneVerification();
    EXPECT_EQ(TrustedFlags(), stored);
}

TEST_F(BrowserPreparationTest, TheSiteIsMappedByTheFlagsStateAndTheZoneVerifiesAfterwards) {
    struct Case {
        bool verifiedBefore;
        const char16_t* mapKey;
    } cases[] = {
        {true, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\oa.example.com"},
        {false, u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\EscDomains\\oa.example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verifiedBefore);
        std::remove(m_temp.file("user.reg").c_str());
        if (c.verifiedBefore)
            RequireTrustedZoneVerification();
        EXPECT_EQ(ZoneOf(u"http://oa.example.com:7890/oa/client.do"), static_cast<DWORD>(URLZONE_INTERNET));
        TrustServerSite();
        DWORD zone = 0;
        ASSERT_TRUE(ReadDword(c.mapKey, u"http", &zone));
        EXPECT_EQ(zone, static_cast<DWORD>(URLZONE_TRUSTED));
        EXPECT_EQ(ZoneOf(u"http://oa.example.com:7890/oa/client.do"), static_cast<DWORD>(URLZONE_TRUSTED));
        EXPECT_EQ(ZoneOf(u"https://oa.example.com/"), static_cast<DWORD>(URLZONE_INTERNET));
        EXPECT_EQ(TrustedFlags() & ZAFLAGS_REQUIRE_VERIFICATION, static_cast<DWORD>(ZAFLAGS_REQUIRE_VERIFICATION));
        for (DWORD action : {0x1001u, 0x1004u, 0x1200u, 0x1201u, 0x1405u, 0x2201u}) {
            char16_t name[8];
            static const char16_t kHex[] = u"0123456789ABCDEF";
            for (int i = 0; i < 4; ++i)
                name[i] = kHex[(action >> (12 - 4 * i)) & 15];
            name[4] = 0;
            DWORD policy = 99;
            EXPECT_TRUE(ReadDword(kZones, name, &policy)) << action;
            EXPECT_EQ(policy, static_cast<DWORD>(URLPOLICY_ALLOW)) << action;
        }
    }
    // The actions are written in their order.
    std::string hive = ReadBytes(m_temp.file("user.reg"));
    size_t last = 0;
    for (const char* action : {"\"1001\"", "\"1004\"", "\"1200\"", "\"1201\"", "\"1405\"", "\"2201\""}) {
        size_t at = hive.find(action);
        ASSERT_NE(at, std::string::npos) << action << "\n" << hive;
        EXPECT_GT(at, last) << action;
        last = at;
    }
}

TEST_F(BrowserPreparationTest, WhateverTheServerFieldHoldsGoesIntoTheSiteAndAFailureIsSilent) {
    g_appState.server = u"10.0.0.5";
    TrustServerSite();
    EXPECT_EQ(ZoneOf(u"http://10.0.0.5/oa"), static_cast<DWORD>(URLZONE_TRUSTED));
    // A field with a path in it is no site: nothing is mapped, nothing shown.
    g_appState.server = u"oa.example.org/oa";
    TrustServerSite();
    EXPECT_EQ(ZoneOf(u"http://oa.example.org/oa"), static_cast<DWORD>(URLZONE_INTERNET));
}

TEST_F(BrowserPreparationTest, ThePopupBlockerIsTurnedOffForTheUser) {
    DisablePopupBlocker();
    HKEY hKey = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Internet Explorer\\New Windows", 0,
                            KEY_READ, &hKey),
              ERROR_SUCCESS);
    WCHAR value[16] = {};
    DWORD type = 0, size = sizeof value;
    EXPECT_EQ(RegQueryValueExW(hKey, u"PopupMgr", nullptr, &type, reinterpret_cast<BYTE*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 6u); // "no" and its terminator
    EXPECT_EQ(std::u16string(value), u"no");
}
