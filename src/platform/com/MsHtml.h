// The document interfaces of the browser view: an HTML document, its body
// element and the element's markup.
#pragma once

#include "com/Com.h"

struct IHTMLElement : IDispatch {
    // The element's content as markup, as the browser writes it out.
    STDMETHOD(get_innerHTML)(BSTR* p) = 0;
};

struct IHTMLDocument2 : IDispatch {
    STDMETHOD(get_body)(IHTMLElement** p) = 0;
};

extern const IID IID_IHTMLDocument2; // {332C4425-26CB-11D0-B483-00C04FD90119}
extern const IID IID_IHTMLElement;   // {3050F1FF-98B5-11CF-BB82-00AA00BDCE0B}
