// URL security zones: the zone manager (each zone's attributes and action
// policies) and the security manager (which sites belong to which zone), as
// in-process classes. They keep their settings in the current user's hive,
// under Software\Microsoft\Windows\CurrentVersion\Internet Settings: Zones\<n>
// (DisplayName, Description, Icon, MinLevel, RecommendedLevel, CurrentLevel,
// Flags, and one DWORD per action named by its number in hexadecimal) and
// ZoneMap\Domains\<host> or, for a zone with URLZONE_ESC_FLAG,
// ZoneMap\EscDomains\<host> (one DWORD per scheme: the zone).
#pragma once

#include "com/Com.h"

extern const CLSID CLSID_InternetZoneManager;
extern const CLSID CLSID_InternetSecurityManager;
extern const IID IID_IInternetZoneManager;
extern const IID IID_IInternetSecurityManager;

#define URLZONE_LOCAL_MACHINE 0
#define URLZONE_INTRANET 1
#define URLZONE_TRUSTED 2
#define URLZONE_INTERNET 3
#define URLZONE_UNTRUSTED 4
#define URLZONE_ESC_FLAG 0x100

#define ZAFLAGS_REQUIRE_VERIFICATION 0x00000004

#define SZM_CREATE 0x00000000
#define SZM_DELETE 0x00000001

#define URLPOLICY_ALLOW 0x00
#define URLPOLICY_QUERY 0x01
#define URLPOLICY_DISALLOW 0x03

#define URLACTION_DOWNLOAD_SIGNED_ACTIVEX 0x00001001
#define URLACTION_DOWNLOAD_UNSIGNED_ACTIVEX 0x00001004
#define URLACTION_ACTIVEX_RUN 0x00001200
#define URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY 0x00001201
#define URLACTION_SCRIPT_SAFE_ACTIVEX 0x00001405
#define URLACTION_AUTOMATIC_ACTIVEX_UI 0x00002201

#define MAX_ZONE_PATH 260
#define MAX_ZONE_DESCRIPTION 200

enum URLZONEREG { URLZONEREG_DEFAULT = 0, URLZONEREG_HKLM = 1, URLZONEREG_HKCU = 2 };

struct ZONEATTRIBUTES {
    ULONG cbSize;
    WCHAR szDisplayName[MAX_ZONE_PATH];
    WCHAR szDescription[MAX_ZONE_DESCRIPTION];
    WCHAR szIconPath[MAX_ZONE_PATH];
    DWORD dwTemplateMinLevel;
    DWORD dwTemplateRecommended;
    DWORD dwTemplateCurrentLevel;
    DWORD dwFlags;
};

struct IInternetZoneManager : IUnknown {
    STDMETHOD(GetZoneAttributes)(DWORD dwZone, ZONEATTRIBUTES* pZoneAttributes) = 0;
    STDMETHOD(SetZoneAttributes)(DWORD dwZone, ZONEATTRIBUTES* pZoneAttributes) = 0;
    STDMETHOD(GetZoneActionPolicy)(DWORD dwZone, DWORD dwAction, BYTE* pPolicy, DWORD cbPolicy,
                                   URLZONEREG urlZoneReg) = 0;
    STDMETHOD(SetZoneActionPolicy)(DWORD dwZone, DWORD dwAction, BYTE* pPolicy, DWORD cbPolicy,
                                   URLZONEREG urlZoneReg) = 0;
};

struct IInternetSecurityManager : IUnknown {
    // The zone of a URL: a mapped site's zone, the local machine for file
    // URLs, the Internet otherwise.
    STDMETHOD(MapUrlToZone)(LPCWSTR pwszUrl, DWORD* pdwZone, DWORD dwFlags) = 0;
    // pattern "scheme://host"; SZM_CREATE fails with
    // HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when the site is in another zone.
    STDMETHOD(SetZoneMapping)(DWORD dwZone, LPCWSTR lpszPattern, DWORD dwFlags) = 0;
};

namespace platform::com {
HRESULT CreateInternetZoneManager(REFIID riid, void** ppv);
HRESULT CreateInternetSecurityManager(REFIID riid, void** ppv);
} // namespace platform::com
