#include "ui/Pages.h"

CString GetModuleDirectory() {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return CString(path);
}
