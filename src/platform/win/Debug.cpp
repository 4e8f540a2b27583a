// Debug output: shown only when someone asks for it, as a debugger would.
#include "win/TestSeams.h"
#include "win/Utf8.h"
#include "win/Windows.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool g_recording = false;
std::vector<std::u16string>& messages() {
    static std::vector<std::u16string> list;
    return list;
}
} // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text == nullptr)
        return;
    if (g_recording)
        messages().push_back(text);
    static const bool enabled = std::getenv("PINEWICK_DEBUG") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%s\n", AfxToUtf8(text).c_str());
}

namespace platform::test {
std::vector<std::u16string> DebugMessages() { return messages(); }
void ClearDebugMessages() {
    g_recording = true;
    messages().clear();
}
} // namespace platform::test
