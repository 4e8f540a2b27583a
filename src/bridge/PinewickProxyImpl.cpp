/*
 * Implements the helper object that the helper broker binds to, and answers the broker's programs
 * from the running client's state. CreateInstance hands out the object with one reference, and
 * AddRef and Release keep that count with interlocked calls, so any thread may use them. The
 * dispatch methods are stubs, so callers go through the method table. GetValue answers by kind
 * from g_appState, theApp and the portal view, and answers nothing but the client name until the
 * login status is 1. The single-sign-on path is encrypted with m_encrypt under kKeyText before it
 * leaves.
 */
#include "bridge/PinewickProxyImpl.h"

#include "app/TallowbirdApp.h"
#include "ui/ClientFormView.h"

#include <new>
#include <string>

namespace {

// The key text the readers of kind 1 share with the client.
const char kKeyText[] = "Qw7rTz2LpX9vKm4Hs8Nd";

// Kinds not listed here, such as 2, reach the default branch of GetValue once logged in and give
// E_NOTIMPL with a null string.
enum ValueKind : LONG {
    kSsoPath = 1,
    kBaseAddress = 3,
    kLoginValue = 4,
    kClientName = 5,
    kUserName = 6,
};

// A null text becomes an empty string rather than a null BSTR. The caller owns the string it
// receives and frees it with SysFreeString.
HRESULT ReturnText(LPCWSTR lpszText, BSTR* pbstrValue) {
    *pbstrValue = SysAllocString(lpszText != nullptr ? lpszText : u"");
    return *pbstrValue != nullptr ? S_OK : E_OUTOFMEMORY;
}

} // namespace

// The count starts at 0 and the AddRef below makes it 1, the caller's reference, so the caller's
// last Release deletes the object.
HRESULT CPinewickProxyImpl::CreateInstance(CPinewickProxyImpl** ppObject) {
    if (ppObject == nullptr)
        return E_POINTER;
    // With nothrow, a failed allocation becomes E_OUTOFMEMORY instead of an exception crossing the
    // COM boundary.
    auto* pObject = new (std::nothrow) CPinewickProxyImpl;
    if (pObject == nullptr)
        return E_OUTOFMEMORY;
    pObject->AddRef();
    *ppObject = pObject;
    return S_OK;
}

CPinewickProxyImpl::CPinewickProxyImpl()
    : m_nRefCount(0), m_encrypt(kKeyText), m_pszName(u"Pinewick") {}

CPinewickProxyImpl::~CPinewickProxyImpl() = default;

HRESULT CPinewickProxyImpl::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr)
        return E_POINTER;
    // All three identifiers give the same pointer because the class has one base, so every
    // interface pointer has the same IUnknown identity.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHelperProxy) {
        *ppvObject = static_cast<IHelperProxy*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG CPinewickProxyImpl::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_nRefCount));
}

ULONG CPinewickProxyImpl::Release() {
    // The new count is kept in a local, so nothing reads a member after delete this.
    LONG nCount = InterlockedDecrement(&m_nRefCount);
    if (nCount == 0)
        delete this;
    return static_cast<ULONG>(nCount);
}

// No type information and no calls by name: callers bind to the method table.
HRESULT CPinewickProxyImpl::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CPinewickProxyImpl::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CPinewickProxyImpl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
    return E_NOTIMPL;
}
HRESULT CPinewickProxyImpl::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) {
    return E_NOTIMPL;
}

HRESULT CPinewickProxyImpl::GetValue(LONG nKind, BSTR* pbstrValue) {
    if (pbstrValue == nullptr)
        return E_POINTER;
    // Before login, kind 5 is the only one answered. Every other kind fails with a null output.
    if (g_appState.loginStatus != 1 && nKind != kClientName) {
        *pbstrValue = nullptr;
        return E_FAIL;
    }
    switch (nKind) {
    case kSsoPath:
        return GetEncryptedSsoPath(pbstrValue);
    case kBaseAddress: {
        CString strAddress;
        if (g_appState.port == 80)
            strAddress.Format(u"http://%s/%s", static_cast<LPCWSTR>(g_appState.server),
                              static_cast<LPCWSTR>(g_appState.context));
        else
            strAddress.Format(u"http://%s:%d/%s", static_cast<LPCWSTR>(g_appState.server),
                              g_appState.port, static_cast<LPCWSTR>(g_appState.context));
        return ReturnText(strAddress, pbstrValue);
    }
    case kLoginValue:
        return ReturnText(theApp.m_strLoginValue, pbstrValue);
    case kClientName:
        return ReturnText(m_pszName, pbstrValue);
    case kUserName: {
        // The text before the first bracket, spaces included: "user1 [dept]" gives "user1 ". A
        // label without a bracket gives an empty string.
        int nBracket = g_appState.userLabel.Find(u'[');
        return ReturnText(nBracket < 0 ? CString() : g_appState.userLabel.Left(nBracket),
                          pbstrValue);
    }
    default:
        *pbstrValue = nullptr;
        return E_NOTIMPL;
    }
}

HRESULT CPinewickProxyImpl::GetEncryptedSsoPath(BSTR* pbstrValue) {
    CString strPath;
    // When there is no application, no frame or no portal view, strPath stays empty and the empty
    // text is what gets encrypted.
    CWnd* pMainWnd = AfxGetApp() != nullptr ? AfxGetApp()->GetMainWnd() : nullptr;
    if (auto* pFrame = dynamic_cast<CFrameWnd*>(pMainWnd))
        if (auto* pView = dynamic_cast<CClientFormView*>(pFrame->GetActiveView()))
            strPath = pView->m_strSsoPath;

    // A length of -1 converts the terminator too, so nBytes counts it. If the conversion fails,
    // path holds a single zero, that is, empty text.
    int nBytes = WideCharToMultiByte(CP_ACP, 0, strPath, -1, nullptr, 0, nullptr, nullptr);
    std::string path(nBytes > 0 ? static_cast<size_t>(nBytes) : 1, '\0');
    if (nBytes > 0)
        WideCharToMultiByte(CP_ACP, 0, strPath, -1, path.data(), nBytes, nullptr, nullptr);

    // A null output asks EncryptString only for the length. The 4 extra zeroed bytes give the
    // Base64 text a terminator.
    DWORD dwLength = 0;
    m_encrypt.EncryptString(path.c_str(), nullptr, &dwLength);
    dwLength += 4; // room for the terminator the text does not carry
    auto* pBuffer = static_cast<char*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, dwLength));
    if (pBuffer == nullptr)
        return ReturnText(u"", pbstrValue);
    m_encrypt.EncryptString(path.c_str(), pBuffer, &dwLength);
    // Base64 is ASCII, so reading it as UTF-8 keeps its characters as they are.
    HRESULT hr = ReturnText(AfxFromUtf8(pBuffer), pbstrValue);
    HeapFree(GetProcessHeap(), 0, pBuffer);
    return hr;
}

// Unlike GetValue, this has no login check.
HRESULT CPinewickProxyImpl::GetLoginNumber(LONG* pnValue) {
    if (pnValue == nullptr)
        return E_POINTER;
    *pnValue = theApp.m_nLoginValue;
    return S_OK;
}

HRESULT CPinewickProxyImpl::Reserved(LONG) { return E_NOTIMPL; }
