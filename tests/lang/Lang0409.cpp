// A language library for the tests: English texts for a few of the program's
// strings and the login dialog's caption; everything else falls back to the
// executable's own resources.
#include "win/Resources.h"

namespace {

const AFX_STRING_ENTRY kStrings[] = {
    {105, u"Pinewick Collaboration"},
    {106, u"Pinewick is already running.\r\nOnly one copy can run at a time."},
    {107, u"Start failed"},
    {110, u"The configuration file is missing and cannot be created!"},
    {111, u"Login failed"},
    // Not one of the program's strings: lets the tests see placeholders.
    {900, u"%2 after %1 (%3), 100%"},
};

const AFX_RESOURCE_MODULE kModule = {
    kStrings, static_cast<int>(_countof(kStrings)), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0};

} // namespace

extern "C" __attribute__((visibility("default"))) const AFX_RESOURCE_MODULE* AfxResourceModule() {
    return &kModule;
}
