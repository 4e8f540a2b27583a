/*
 * Implements a type library on top of D-Bus introspection XML. LoadTypeLib reads one description
 * file and checks that every interface element has a valid name and an org.pinewick.TypeLibrary
 * annotation naming the same library; it then wraps the elements in a CTypeLib. RegisterTypeLib
 * writes each of those interfaces to its own file in the interfaces folder. UnRegisterTypeLib
 * deletes every file there whose first interface names the given GUID and version.
 */
#include "com/TypeLib.h"

#include "win/Windows.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <new>
#include <unistd.h>
#include <vector>

const IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

const char kLibraryAnnotation[] = "org.pinewick.TypeLibrary";
const char kDoctype[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n";

struct LibraryId {
    GUID guid{};
    WORD major = 0;
    WORD minor = 0;
};

// "{GUID} major.minor" as the annotation gives it.
bool ParseLibraryId(const QString& text, LibraryId* id) {
    // simplified collapses runs of whitespace, so "{GUID}   1.0 " still splits into exactly two
    // parts.
    QStringList parts = text.simplified().split(QLatin1Char(' '));
    if (parts.size() != 2)
        return false;
    std::u16string guid = parts[0].toStdU16String();
    if (FAILED(CLSIDFromString(guid.c_str(), &id->guid)))
        return false;
    QStringList version = parts[1].split(QLatin1Char('.'));
    bool majorOk = false, minorOk = false;
    // "1.0" gives major 1 and minor 0. "1" fails because value(1) is empty, "1.2.3" fails the size
    // check, and a part above 65535 fails in toUShort. id is written even when false is returned.
    id->major = static_cast<WORD>(version.value(0).toUShort(&majorOk));
    id->minor = static_cast<WORD>(version.value(1).toUShort(&minorOk));
    return version.size() == 2 && majorOk && minorOk;
}

// The library an interface element says it belongs to.
bool InterfaceLibrary(const QDomElement& interface, LibraryId* id) {
    // The first annotation with the library name decides; a malformed value there fails even if a
    // later annotation is valid.
    for (QDomElement child = interface.firstChildElement(QStringLiteral("annotation"));
         !child.isNull(); child = child.nextSiblingElement(QStringLiteral("annotation")))
        if (child.attribute(QStringLiteral("name")) == QLatin1String(kLibraryAnnotation))
            return ParseLibraryId(child.attribute(QStringLiteral("value")), id);
    return false;
}

// A D-Bus interface name: two or more dot-separated elements of letters,
// digits and underscores, none starting with a digit; it names a file.
bool ValidInterfaceName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+$"));
    // For example org.pinewick.Helper1 passes, while Helper1 (one element) and org.1x fail. With
    // no slash or empty element allowed, the file name that RegisterTypeLib builds stays inside
    // the folder.
    return name.size() <= 255 && pattern.match(name).hasMatch();
}

bool SameLibrary(const LibraryId& a, const LibraryId& b) {
    return a.guid == b.guid && a.major == b.major && a.minor == b.minor;
}

// Where descriptions are installed: the user's data folder, or for root the
// system's folder for locally installed programs (PINEWICK_SYSTEM_DATA_DIR
// moves it, for tests).
QString InterfacesFolder() {
    QString base;
    if (geteuid() == 0) {
        base = qEnvironmentVariable("PINEWICK_SYSTEM_DATA_DIR", QStringLiteral("/usr/local/share"));
    } else {
        base = qEnvironmentVariable("XDG_DATA_HOME");
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return base + QStringLiteral("/dbus-1/interfaces");
}

bool ReadDescription(const QString& file, QDomDocument* document) {
    QFile input(file);
    // Files over 1 MiB are refused before parsing, and only a document whose root is node counts.
    if (!input.open(QIODevice::ReadOnly) || input.size() > (1 << 20))
        return false;
    return static_cast<bool>(document->setContent(&input)) &&
           document->documentElement().tagName() == QLatin1String("node");
}

class CTypeLib final : public ITypeLib {
public:
    CTypeLib(const LibraryId& id, std::vector<QDomElement> interfaces)
        : m_id(id), m_interfaces(std::move(interfaces)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_ITypeLib) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<ITypeLib*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refCount); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG count = InterlockedDecrement(&m_refCount);
        if (count == 0)
            delete this;
        return count;
    }
    UINT STDMETHODCALLTYPE GetTypeInfoCount() override {
        return static_cast<UINT>(m_interfaces.size());
    }
    HRESULT STDMETHODCALLTYPE GetLibAttr(TLIBATTR** ppTLibAttr) override {
        if (ppTLibAttr == nullptr)
            return E_INVALIDARG;
        // lcid and flags are zero and syskind is SYS_WIN64. The caller hands the block back to
        // ReleaseTLibAttr, which deletes it.
        auto* attr = new (std::nothrow) TLIBATTR{m_id.guid, 0, SYS_WIN64, m_id.major, m_id.minor, 0};
        *ppTLibAttr = attr;
        return attr != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    void STDMETHODCALLTYPE ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

    const std::vector<QDomElement>& Interfaces() const { return m_interfaces; }

private:
    ~CTypeLib() = default;

    // Starts at 1 for the reference LoadTypeLib hands out; the private destructor means the object
    // goes away only through Release.
    LONG m_refCount = 1;
    LibraryId m_id;
    std::vector<QDomElement> m_interfaces;
};

} // namespace

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
    if (szFile == nullptr || pptlib == nullptr)
        return E_INVALIDARG;
    *pptlib = nullptr;
    QDomDocument document;
    if (!ReadDescription(QString::fromStdU16String(szFile), &document))
        return TYPE_E_CANTLOADLIBRARY;
    LibraryId id;
    std::vector<QDomElement> interfaces;
    for (QDomElement element = document.documentElement().firstChildElement(QStringLiteral("interface"));
         !element.isNull(); element = element.nextSiblingElement(QStringLiteral("interface"))) {
        LibraryId own;
        // The first interface sets the library id and each later one must match it. For example,
        // one interface marked 1.0 and another marked 1.1 fail the whole load.
        if (!InterfaceLibrary(element, &own) || (!interfaces.empty() && !SameLibrary(own, id)) ||
            !ValidInterfaceName(element.attribute(QStringLiteral("name"))))
            return TYPE_E_CANTLOADLIBRARY;
        id = own;
        interfaces.push_back(element);
    }
    if (interfaces.empty())
        return TYPE_E_CANTLOADLIBRARY;
    auto* library = new (std::nothrow) CTypeLib(id, std::move(interfaces));
    if (library == nullptr)
        return E_OUTOFMEMORY;
    *pptlib = library;
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR) {
    if (ptlib == nullptr || szFullPath == nullptr)
        return E_INVALIDARG;
    // ptlib must come from LoadTypeLib, because it is cast to CTypeLib without a check.
    auto* library = static_cast<CTypeLib*>(ptlib);
    QString folder = InterfacesFolder();
    if (!QDir().mkpath(folder))
        return TYPE_E_REGISTRYACCESS;
    for (const QDomElement& interface : library->Interfaces()) {
        QDomDocument single;
        QDomElement node = single.createElement(QStringLiteral("node"));
        single.appendChild(node);
        node.appendChild(single.importNode(interface, true));
        QSaveFile output(folder + QLatin1Char('/') + interface.attribute(QStringLiteral("name")) +
                         QStringLiteral(".xml"));
        if (!output.open(QIODevice::WriteOnly))
            return TYPE_E_REGISTRYACCESS;
        output.write(kDoctype);
        output.write(single.toByteArray(2));
        // QSaveFile writes to a temporary file that commit moves over the target, so a failed
        // write leaves the earlier file intact. Files already written for earlier interfaces stay
        // when a later one fails.
        output.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                              QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!output.commit())
            return TYPE_E_REGISTRYACCESS;
    }
    return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
    LibraryId wanted{libID, wVerMajor, wVerMinor};
    QDir folder(InterfacesFolder());
    bool found = false;
    // Only each file's first interface is checked, matching the one-interface files
    // RegisterTypeLib writes; unreadable files are skipped.
    for (const QString& name : folder.entryList({QStringLiteral("*.xml")}, QDir::Files)) {
        QDomDocument document;
        if (!ReadDescription(folder.filePath(name), &document))
            continue;
        QDomElement interface = document.documentElement().firstChildElement(QStringLiteral("interface"));
        LibraryId id;
        if (interface.isNull() || !InterfaceLibrary(interface, &id) || !SameLibrary(id, wanted))
            continue;
        if (!folder.remove(name))
            return TYPE_E_REGISTRYACCESS;
        found = true;
    }
    // With no matching file, the result is TYPE_E_REGISTRYACCESS, the same as for a failed
    // removal.
    return found ? S_OK : TYPE_E_REGISTRYACCESS;
}
