// The COM layer without a bus: GUID text, object creation from the class
// table, the running state, process security, failing codes as D-Bus errors,
// and type libraries installed as D-Bus interface descriptions.
#include "com/Com.h"
#include "com/ComTestSeams.h"
#include "com/DBusError.h"
#include "com/HelperBroker.h"
#include "com/TypeLib.h"
#include "support/TempDir.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <QDBusMessage>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace pinewick::test;

namespace {

std::u16string GuidText(const GUID& guid) {
    WCHAR text[39];
    EXPECT_EQ(StringFromGUID2(guid, text, 39), 39);
    return text;
}

TEST(GuidTextTest, RoundTripsInTheRegistryForm) {
    EXPECT_EQ(GuidText(CLSID_HelperBroker), u"{EC2F0A1F-0392-4204-B309-994497F97581}");
    EXPECT_EQ(GuidText(IID_IHelperProxy), u"{242D6964-67DA-40E0-8869-720423C8604D}");
    EXPECT_EQ(GuidText(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
    GUID back{};
    EXPECT_EQ(CLSIDFromString(u"{d673d756-3056-447e-9db3-1b221b1d5e83}", &back), S_OK);
    EXPECT_EQ(back, IID_IHelperBroker);
    WCHAR small[38];
    EXPECT_EQ(StringFromGUID2(back, small, 38), 0);
}

TEST(GuidTextTest, MalformedTextIsRefused) {
    GUID guid{};
    for (const char16_t* text :
         {u"", u"{", u"EC2F0A1F-0392-4204-B309-994497F97581", u"{EC2F0A1F-0392-4204-B309-994497F9758}",
          u"{EC2F0A1F-0392-4204-B309-994497F975811}", u"{EC2F0A1F03924204B309994497F97581}",
          u"{EC2F0A1F-0392-4204-B309-994497F9758G}", u"{EC2F0A1F-0392-4204-B309-994497F97581}x"})
        EXPECT_EQ(CLSIDFromString(text, &guid), CO_E_CLASSSTRING)
            << std::string(text, text + std::char_traits<char16_t>::length(text));
    EXPECT_EQ(IIDFromString(u"nonsense", &guid), E_INVALIDARG);
}

// An in-process class for the table, counting its objects.
const CLSID kTestClass = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
int g_liveObjects = 0;

class TestObject final : public IUnknown {
public:
    TestObject() { ++g_liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_ref; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG count = --m_ref;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ~TestObject() { --g_liveObjects; }
    ULONG m_ref = 1;
};

HRESULT CreateTestObject(REFIID riid, void** ppv) {
    auto* object = new TestObject;
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

class ClassTableTest : public ::testing::Test {
protected:
    void SetUp() override { platform::test::AddTestClass(kTestClass, &CreateTestObject); }
    void TearDown() override { platform::test::RemoveTestClasses(); }
};

TEST_F(ClassTableTest, CreatesInProcessObjectsOnlyInsideAnApartment) {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(g_liveObjects, 1);
    // Always running: OleRun has nothing to do.
    EXPECT_EQ(OleRun(object), S_OK);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(g_liveObjects, 0);

    struct Case {
        const CLSID* clsid;
        DWORD context;
        IUnknown* outer;
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&kTestClass, CLSCTX_LOCAL_SERVER, nullptr, &IID_IUnknown, REGDB_E_CLASSNOTREG},
        {&kTestClass, CLSCTX_INPROC_SERVER, object, &IID_IUnknown, CLASS_E_NOAGGREGATION},
        {&kTestClass, CLSCTX_INPROC_SERVER, nullptr, &IID_IDispatch, E_NOINTERFACE},
        {&IID_IHelperProxy, CLSCTX_ALL, nullptr, &IID_IUnknown, REGDB_E_CLASSNOTREG},
        {&CLSID_HelperBroker, CLSCTX_INPROC_SERVER, nullptr, &IID_IUnknown, REGDB_E_CLASSNOTREG},
    };
    for (const Case& c : cases) {
        IUnknown* result = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer, c.context, *c.iid,
                                   reinterpret_cast<void**>(&result)),
                  c.expected)
            << GuidText(*c.clsid).size();
        EXPECT_EQ(result, nullptr);
    }
    EXPECT_EQ(g_liveObjects, 0);
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
    CoUninitialize();
    CoUninitialize();
}

TEST(ComSecurityTest, TheFirstCallOfTheProcessSetsItAndLaterOnesAreTooLate) {
    EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                   RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
              S_OK);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                       RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr),
                  RPC_E_TOO_LATE);
    EXPECT_EQ(platform::test::SecurityCallCount(), 3);
    EXPECT_EQ(platform::test::LastSecurityResult(), RPC_E_TOO_LATE);
}

TEST(DBusErrorTest, CodesTravelAsNamedErrorsWithTheirHexadecimalValue) {
    using namespace platform::com;
    struct Case {
        HRESULT hr;
        const char* name;
        const char* message;
    } cases[] = {
        {E_FAIL, "org.pinewick.Error.E_FAIL", "0x80004005"},
        {E_NOTIMPL, "org.pinewick.Error.E_NOTIMPL", "0x80004001"},
        {E_POINTER, "org.pinewick.Error.E_POINTER", "0x80004003"},
        {E_ACCESSDENIED, "org.pinewick.Error.E_ACCESSDENIED", "0x80070005"},
        {static_cast<HRESULT>(0x8000000A), "org.pinewick.Error.HRESULT_8000000A", "0x8000000A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DBusErrorName(c.hr).toStdString(), c.name);
        EXPECT_EQ(DBusErrorMessage(c.hr).toStdString(), c.message);
        QDBusError error(QDBusMessage::createError(DBusErrorName(c.hr), DBusErrorMessage(c.hr)));
        EXPECT_EQ(HResultFromDBusError(error), c.hr) << c.name;
    }
    struct BusCase {
        const char* name;
        const char* message;
        HRESULT expected;
    } busCases[] = {
        {"org.pinewick.Error.E_NOTIMPL", "not a number", E_NOTIMPL},
        {"org.pinewick.Error.Whatever", "", E_FAIL},
        {"org.pinewick.Error.E_FAIL", "0x00000001", E_FAIL}, // a success code is no failure
        {"org.freedesktop.DBus.Error.NoReply", "", RPC_E_TIMEOUT},
        {"org.freedesktop.DBus.Error.ServiceUnknown", "", RPC_E_DISCONNECTED},
        {"org.freedesktop.DBus.Error.NameHasNoOwner", "", RPC_E_DISCONNECTED},
        {"org.freedesktop.DBus.Error.UnknownObject", "", E_NOINTERFACE},
        {"org.example.Error.Odd", "", RPC_E_SERVERFAULT},
    };
    for (const BusCase& c : busCases) {
        QDBusError error(QDBusMessage::createError(QLatin1String(c.name), QLatin1String(c.message)));
        EXPECT_EQ(HResultFromDBusError(error), c.expected) << c.name;
    }
}

// Type libraries: the descriptions go to the D-Bus interfaces folder of the
// user, or of the system for root; both folders are temporary here.
class TypeLibTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", (home.path() + "/user").c_str(), 1);
        setenv("PINEWICK_SYSTEM_DATA_DIR", (home.path() + "/system").c_str(), 1);
        folder = home.path() + (geteuid() == 0 ? "/system" : "/user") + "/dbus-1/interfaces";
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        unsetenv("PINEWICK_SYSTEM_DATA_DIR");
    }
    std::u16string Path(const std::string& name) const {
        std::string path = files.file(name);
        return std::u16string(path.begin(), path.end());
    }
    TempDir home{"pinewick-typelib"};
    TempDir files{"pinewick-tlb"};
    std::string folder;
};

TEST_F(TypeLibTest, TheProgramsLibraryRegistersEachInterfaceAndUnregistersThem) {
    std::filesystem::copy_file(std::string(PINEWICK_BIN_DIR) + "/pinewick.tlb", files.file("pinewick.tlb"));
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(Path("pinewick.tlb").c_str(), &library), S_OK);
    EXPECT_EQ(library->GetTypeInfoCount(), 2u);
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(GuidText(attr->guid), u"{7C1E5B3A-9D24-4F6E-8B17-2A9C4D0E6F51}");
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);

    ASSERT_EQ(RegisterTypeLib(library, Path("pinewick.tlb").c_str(), nullptr), S_OK);
    for (const char* name : {"org.pinewick.Helper1.xml", "org.pinewick.HelperBroker1.xml"}) {
        std::string text = ReadBytes(folder + "/" + name);
        EXPECT_NE(text.find("<!DOCTYPE node"), std::string::npos) << name;
        EXPECT_NE(text.find("<interface name=\"" + std::string(name, std::strlen(name) - 4) + "\""),
                  std::string::npos)
            << text;
    }
    // A description of some other library in the same folder stays.
    WriteBytes(folder + "/org.example.Other1.xml",
               "<node><interface name=\"org.example.Other1\"><annotation "
               "name=\"org.pinewick.TypeLibrary\" value=\"{7C1E5B3A-9D24-4F6E-8B17-2A9C4D0E6F51} 2.0\"/>"
               "</interface></node>");

    EXPECT_EQ(UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                attr->syskind),
              S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder + "/org.pinewick.Helper1.xml"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/org.pinewick.HelperBroker1.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/org.example.Other1.xml"));
    // Nothing left of it to remove.
    EXPECT_EQ(UnRegisterTypeLib(attr->guid, 1, 0, 0, SYS_WIN64), TYPE_E_REGISTRYACCESS);
    library->ReleaseTLibAttr(attr);
    EXPECT_EQ(library->Release(), 0u);
}

TEST_F(TypeLibTest, FilesThatDescribeNoLibraryDoNotLoad) {
    struct Case {
        const char* name;
        const char* content; // null: no such file
    } cases[] = {
        {"missing.tlb", nullptr},
        {"empty.tlb", ""},
        {"binary.tlb", "\x7f" "ELF\x02\x01\x01"},
        {"nointerface.tlb", "<node/>"},
        {"unmarked.tlb", "<node><interface name=\"a.B\"/></node>"},
        {"badguid.tlb", "<node><interface name=\"a.B\"><annotation name=\"org.pinewick.TypeLibrary\" "
                        "value=\"{nope} 1.0\"/></interface></node>"},
        {"badversion.tlb", "<node><interface name=\"a.B\"><annotation name=\"org.pinewick.TypeLibrary\" "
                           "value=\"{7C1E5B3A-9D24-4F6E-8B17-2A9C4D0E6F51} one\"/></interface></node>"},
        {"notnode.tlb", "<html><interface name=\"a.B\"/></html>"},
        {"escaping.tlb", "<node><interface name=\"../../a.B\"><annotation name=\"org.pinewick.TypeLibrary\" "
                         "value=\"{7C1E5B3A-9D24-4F6E-8B17-2A9C4D0E6F51} 1.0\"/></interface></node>"},
        {"onepart.tlb", "<node><interface name=\"single\"><annotation name=\"org.pinewick.TypeLibrary\" "
                        "value=\"{7C1E5B3A-9D24-4F6E-8B17-2A9C4D0E6F51} 1.0\"/></interface></node>"},
        {"unclosed.tlb", "<node><interface name=\"a.B\">"},
    };
    for (const Case& c : cases) {
        if (c.content != nullptr)
            files.write(c.name, c.content);
        ITypeLib* library = reinterpret_cast<ITypeLib*>(1);
        EXPECT_EQ(LoadTypeLib(Path(c.name).c_str(), &library), TYPE_E_CANTLOADLIBRARY) << c.name;
        EXPECT_EQ(library, nullptr) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TypeLibTest, AnInterfacesFolderThatCannotBeWrittenIsReported) {
    std::filesystem::copy_file(std::string(PINEWICK_BIN_DIR) + "/pinewick.tlb", files.file("pinewick.tlb"));
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLib(Path("pinewick.tlb").c_str(), &library), S_OK);
    // A file where the folder should be.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
    WriteBytes(folder, "");
    EXPECT_EQ(RegisterTypeLib(library, Path("pinewick.tlb").c_str(), nullptr), TYPE_E_REGISTRYACCESS);
    library->Release();
}

} // namespace
