// Hooks for tests of the COM layer. None of them changes what the program
// does while no test uses one.
#pragma once

#include "com/Com.h"

#include <string>
#include <vector>

namespace platform::test {

// An in-process class for CoCreateInstance, added to the class table until
// RemoveTestClasses.
using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);
void AddTestClass(const CLSID& clsid, CreateFunction create);
void RemoveTestClasses();

// How often CoInitializeSecurity was called in the process, and its last
// result.
int SecurityCallCount();
HRESULT LastSecurityResult();

// The objects handed to other programs: their bus path and how many
// references each peer (by unique bus name) holds.
struct ExportedObject {
    std::string path;
    std::vector<std::pair<std::string, int>> holders;
};
std::vector<ExportedObject> ExportedObjects();

} // namespace platform::test
