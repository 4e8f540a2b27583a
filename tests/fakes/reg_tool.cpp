// Sets, queries or deletes one REG_SZ value, so that the registry test can
// use the registry as another user in another process:
//
//   reg_tool HKCU|HKLM <key> set <name> <text>
//   reg_tool HKCU|HKLM <key> get <name>
//   reg_tool HKCU|HKLM <key> del <name>
//
// It prints the first result code that was not ERROR_SUCCESS (or 0), and for
// a successful get a tab and the text read.
#include "win/Utf8.h"
#include "win/Windows.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5 || (std::strcmp(argv[3], "set") == 0 && argc < 6)) {
        std::fprintf(stderr, "usage: reg_tool HKCU|HKLM <key> set|get|del <name> [text]\n");
        return 2;
    }
    HKEY root = std::strcmp(argv[1], "HKLM") == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::u16string key = AfxUtf16FromUtf8(argv[2]), name = AfxUtf16FromUtf8(argv[4]);
    const std::string action = argv[3];
    HKEY hKey = nullptr;
    LSTATUS rc = action == "set" ? RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0,
                                                   KEY_WRITE | KEY_READ, nullptr, &hKey, nullptr)
                                 : RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &hKey);
    std::u16string text;
    if (rc == ERROR_SUCCESS && action == "set") {
        const std::u16string data = AfxUtf16FromUtf8(argv[5]);
        rc = RegSetValueExW(hKey, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
    } else if (rc == ERROR_SUCCESS && action == "get") {
        DWORD type = 0, size = 0;
        rc = RegQueryValueExW(hKey, name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            text.assign(size / sizeof(char16_t) + 1, u'\0');
            rc = RegQueryValueExW(hKey, name.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(text.data()), &size);
            text.resize(std::char_traits<char16_t>::length(text.c_str()));
        }
    } else if (rc == ERROR_SUCCESS && action == "del") {
        rc = RegDeleteValueW(hKey, name.c_str());
    }
    if (hKey)
        RegCloseKey(hKey);
    if (rc == ERROR_SUCCESS && action == "get")
        std::printf("%d\t%s\n", static_cast<int>(rc), AfxToUtf8(text.c_str()).c_str());
    else
        std::printf("%d\n", static_cast<int>(rc));
    return 0;
}
