// The helper object: what the programs served by the helper broker may ask
// the running client. It answers questions and changes nothing.
#pragma once

#include "bridge/AESEncrypt.h"
#include "bridge/HelperProxy.h"

class CPinewickProxyImpl : public IHelperProxy {
public:
    // A new object with one reference, the caller's.
    static HRESULT CreateInstance(CPinewickProxyImpl** ppObject);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT STDMETHODCALLTYPE GetValue(LONG nKind, BSTR* pbstrValue) override;
    HRESULT STDMETHODCALLTYPE GetLoginNumber(LONG* pnValue) override;
    HRESULT STDMETHODCALLTYPE Reserved(LONG nArgument) override;

protected:
    CPinewickProxyImpl();
    virtual ~CPinewickProxyImpl();

private:
    // The single-sign-on path of the portal view, encrypted.
    HRESULT GetEncryptedSsoPath(BSTR* pbstrValue);

    LONG m_nRefCount;
    AESEncrypt m_encrypt;
    LPCWSTR m_pszName;
};
