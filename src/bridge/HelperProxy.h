// The interface of the helper object as the helper broker binds to it: the
// IDispatch slots, then GetValue, GetLoginNumber and a third method.
#pragma once

#include "com/Com.h"

// {242D6964-67DA-40E0-8869-720423C8604D}
extern const IID IID_IHelperProxy;

struct IHelperProxy : IDispatch {
    // A value by kind (1 the encrypted single-sign-on path, 3 the server's
    // base address, 4 the login's text value, 5 the client's name, 6 the
    // user's name), as a new BSTR the caller frees.
    STDMETHOD(GetValue)(LONG nKind, BSTR* pbstrValue) = 0;
    // The login's number value.
    STDMETHOD(GetLoginNumber)(LONG* pnValue) = 0;
    // Answers nothing.
    STDMETHOD(Reserved)(LONG nArgument) = 0;
};
