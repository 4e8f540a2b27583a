// The helper broker's interfaces as its interface description defines them:
// the broker class, the broker interface and the helper interface it binds
// to. On the session bus they are org.pinewick.HelperBroker1 and
// org.pinewick.Helper1 (dbus/*.xml, the contract other programs rely on).
#pragma once

#include "com/Com.h"

// {EC2F0A1F-0392-4204-B309-994497F97581}: a server in its own process.
extern const CLSID CLSID_HelperBroker;
// {D673D756-3056-447E-9DB3-1B221B1D5E83}
extern const IID IID_IHelperBroker;
// {242D6964-67DA-40E0-8869-720423C8604D}
extern const IID IID_IHelperProxy;

// The helper: the IDispatch slots, then GetValue, GetLoginNumber and a third
// method.
struct IHelperProxy : IDispatch {
    // A value by kind, as a new BSTR the caller frees.
    STDMETHOD(GetValue)(LONG nKind, BSTR* pbstrValue) = 0;
    STDMETHOD(GetLoginNumber)(LONG* pnValue) = 0;
    STDMETHOD(Reserved)(LONG nArgument) = 0;
};

// The broker. Methods 4 to 14 of its table serve other programs; method 15
// takes a helper to keep and method 16 gives it back.
struct IHelperBroker : IUnknown {
    STDMETHOD(Method4)() = 0;
    STDMETHOD(Method5)() = 0;
    STDMETHOD(Method6)() = 0;
    STDMETHOD(Method7)() = 0;
    STDMETHOD(Method8)() = 0;
    STDMETHOD(Method9)() = 0;
    STDMETHOD(Method10)() = 0;
    STDMETHOD(Method11)() = 0;
    STDMETHOD(Method12)() = 0;
    STDMETHOD(Method13)() = 0;
    STDMETHOD(Method14)() = 0;
    STDMETHOD(Register)(IHelperProxy* pHelper) = 0;
    STDMETHOD(Revoke)(IHelperProxy* pHelper) = 0;
};
