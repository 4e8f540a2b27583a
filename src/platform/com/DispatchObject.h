// The common part of an object that offers an IDispatch-derived interface
// read through its own methods (the document snapshots of the browser view,
// and stand-ins for them): a reference count, destruction with the last
// reference, and IDispatch's by-name methods answered E_NOTIMPL.
#pragma once

#include "com/Com.h"
#include "win/Windows.h"

#include <atomic>

template <typename Interface> class CDispatchObject : public Interface {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // The references held now.
    ULONG References() const { return m_refs; }

    // The objects are read through their own interfaces, not by name.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }

protected:
    virtual ~CDispatchObject() = default;
    // Hands out `self` with one more reference.
    HRESULT Answer(void* self, void** ppv) {
        *ppv = self;
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};
