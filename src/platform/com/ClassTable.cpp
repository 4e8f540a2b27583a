/*
 * Finds the class CoCreateInstance should create in two tables: a fixed table of built-in classes
 * and a growable table that tests fill and empty. The fixed table is searched first, so a test
 * class never shadows a built-in entry that matches the same identifier and context.
 */
#include "com/ClassTable.h"

#include "com/BrokerProxy.h"
#include "com/ComTestSeams.h"
#include "com/UrlMon.h"

#include <vector>

namespace platform::com {
namespace {

const ClassEntry kClasses[] = {
    {&CLSID_InternetZoneManager, CLSCTX_INPROC_SERVER, &CreateInternetZoneManager},
    {&CLSID_InternetSecurityManager, CLSCTX_INPROC_SERVER, &CreateInternetSecurityManager},
    {&CLSID_HelperBroker, CLSCTX_LOCAL_SERVER, &CreateHelperBrokerProxy},
};

std::vector<ClassEntry>& TestClasses() {
    // Built on first use as a function-local static.
    static std::vector<ClassEntry> classes;
    return classes;
}

} // namespace

const ClassEntry* FindClass(REFCLSID clsid, DWORD context) {
    // A context matches when it shares any bit with the entry's, so asking for in-process or local
    // server together still finds the broker's local-server entry.
    for (const ClassEntry& entry : kClasses)
        if (*entry.clsid == clsid && (entry.context & context) != 0)
            return &entry;
    for (const ClassEntry& entry : TestClasses())
        if (*entry.clsid == clsid && (entry.context & context) != 0)
            return &entry;
    return nullptr;
}

} // namespace platform::com

namespace platform::test {

void AddTestClass(const CLSID& clsid, CreateFunction create) {
    // ClassEntry holds a pointer, so the identifier is copied to the heap; RemoveTestClasses
    // deletes these copies. Test classes are always in-process.
    com::TestClasses().push_back({new CLSID(clsid), CLSCTX_INPROC_SERVER, create});
}

void RemoveTestClasses() {
    for (const com::ClassEntry& entry : com::TestClasses())
        delete entry.clsid;
    com::TestClasses().clear();
}

} // namespace platform::test
