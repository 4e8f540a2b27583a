// The registry: keys of values under two persisted hives.
//
// HKEY_CURRENT_USER lives in the user's configuration folder
// ($XDG_CONFIG_HOME/pinewick/registry/user.reg), HKEY_LOCAL_MACHINE in a
// folder only root may write (/var/lib/pinewick/registry/machine.reg);
// PINEWICK_REGISTRY_USER and PINEWICK_REGISTRY_MACHINE name other files
// (tests). Keys created with REG_OPTION_VOLATILE, and their values, last until
// the user's session ends: they live in a hive file under the runtime folder
// ($XDG_RUNTIME_DIR/pinewick/registry/, or the folder PINEWICK_REGISTRY_VOLATILE
// names for tests).
//
// Every change is written at once and atomically (the hive is replaced in one
// step, so a crash never leaves a torn hive); changes are made under a lock
// on the hive's current contents, so two processes writing the same hive
// lose neither's value.
//
// As on Windows for programs that write machine-wide settings without being
// administrators, an ordinary user's changes under HKEY_LOCAL_MACHINE go to a
// store of that user's own ($XDG_CONFIG_HOME/pinewick/registry/machine.reg),
// and reads look there first; deleting a value that only the machine hive
// holds is ERROR_ACCESS_DENIED.
//
// Keys and value names are compared without regard to ASCII case. A key's
// name holds at most 255 characters and no control characters (else
// ERROR_BADKEY); empty names between backslashes are skipped. Handles check
// their access: KEY_QUERY_VALUE to query, KEY_SET_VALUE to set and delete,
// KEY_CREATE_SUB_KEY to create below them. A handle whose key is gone from
// the hive gives ERROR_KEY_DELETED. A change that would make a hive larger
// than 4 MiB fails with ERROR_NOT_ENOUGH_MEMORY; a hive file that is larger,
// or lines of it that do not parse, read as absent.
//
// The Run keys (Software\Microsoft\Windows\CurrentVersion\Run) are the
// desktop's autostart entries: a value there is an XDG autostart desktop
// entry named after it that starts its command (quoted as on a Windows
// command line) once the panel and its tray are up. HKEY_CURRENT_USER's Run
// key is the user's autostart folder ($XDG_CONFIG_HOME/autostart);
// HKEY_LOCAL_MACHINE's is the system's (/etc/xdg/autostart, or the first
// folder of XDG_CONFIG_DIRS), where root writes; an ordinary user's writes go
// to their own autostart folder, and their entry is read first. Named values
// there are REG_SZ (other types: ERROR_INVALID_PARAMETER) and read back as
// written; an entry another program made reads as its command line. An
// ordinary user deleting a system entry's value hides it for themselves
// (Hidden=true in their own folder). A Run key's default value and its
// sub-keys are kept in the hive like any other.
#pragma once

#include "win/WinTypes.h"

typedef LONG LSTATUS;
typedef DWORD REGSAM;
typedef HKEY* PHKEY;

#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000001)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<UINT_PTR>(0x80000002)))

#define ERROR_MORE_DATA 234L
#define ERROR_BADKEY 1010L
#define ERROR_KEY_DELETED 1018L
#define ERROR_CHILD_MUST_BE_VOLATILE 1021L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L

#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Opens the sub-key, creating it (and the keys above it) when missing. An
// empty or null sub-key opens the key itself again.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                        DWORD dwOptions, REGSAM samDesired,
                        const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
// ERROR_FILE_NOT_FOUND when the sub-key does not exist.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);
// The value's type and data. With a null lpData only the size is returned.
// When the data does not fit *lpcbData the result is ERROR_MORE_DATA and
// *lpcbData the size needed; ERROR_FILE_NOT_FOUND when there is no value.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Changes are on disk when each call returns; this has nothing left to do.
LSTATUS RegFlushKey(HKEY hKey);
LSTATUS RegCloseKey(HKEY hKey);
