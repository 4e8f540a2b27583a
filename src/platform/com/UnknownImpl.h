// The IUnknown part of an object that offers one interface: identity,
// interlocked reference count, destruction with the last reference.
#pragma once

#include "com/Com.h"
#include "win/Windows.h"

template <class Interface, const IID* InterfaceId>
class CUnknownImpl : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != *InterfaceId) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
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

protected:
    virtual ~CUnknownImpl() = default;

private:
    LONG m_refCount = 1;
};
