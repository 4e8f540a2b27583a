// The capture of the single-sign-on path from the information page: the
// portal view's OnDocumentComplete reads the body's markup, as the browser
// writes it out, through IHTMLDocument2 and IHTMLElement. The web engine
// cannot load pages at a fuzzer's pace, so the view's calls of
// CHtmlView::GetHtmlDocument come here (the linker's --wrap) and get a
// document whose body's markup is the input (UTF-8, as Qt reads it).
//
// What must hold (ClientFormView.h): after an HTML document of the
// configured server the path is "/login/corvane_sso_login.jsp?" + the markup
// from its first "DSESSIONID=" up to the first "&amp;" after it (or to the
// end of the text), at most kMaxSessionText characters of it, or empty when
// there is no "DSESSIONID="; the markup is read as text, up to a zero. A
// document that is not HTML, or that comes from another site, leaves the path
// as it was.
#include "Check.h"

#include "app/AppState.h"

#include "com/DispatchObject.h"
#include "com/MsHtml.h"
#include "ui/ClientFormView.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <string>

namespace {

const std::u16string kPrefix = u"/login/corvane_sso_login.jsp?";

// What the browser hands over: a document, HTML or not, and its body.
class Body final : public CDispatchObject<IHTMLElement> {
public:
    explicit Body(std::u16string markup) : m_markup(std::move(markup)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IHTMLElement)
            return Answer(static_cast<IHTMLElement*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* p) override {
        *p = SysAllocStringLen(m_markup.data(), static_cast<UINT>(m_markup.size()));
        return S_OK;
    }

private:
    ~Body() = default;
    std::u16string m_markup;
};

class Document final : public CDispatchObject<IHTMLDocument2> {
public:
    Document(bool html, std::u16string markup) : m_html(html), m_markup(std::move(markup)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch || (m_html && riid == IID_IHTMLDocument2))
            return Answer(static_cast<IHTMLDocument2*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_body(IHTMLElement** p) override {
        *p = new Body(m_markup);
        return S_OK;
    }

private:
    ~Document() = default;
    bool m_html;
    std::u16string m_markup;
};

Document* g_document = nullptr; // the document the view is given next

std::string Utf8(const std::u16string& text) { return AfxToUtf8(text.c_str()); }

// The capture's rule, on the markup as text.
std::u16string ExpectedPath(const std::u16string& markup) {
    const std::u16string text = markup.substr(0, markup.find(u'\0'));
    size_t start = text.find(u"DSESSIONID=");
    if (start == std::u16string::npos)
        return {};
    std::u16string session = text.substr(start);
    session = session.substr(0, session.find(u"&amp;"));
    return kPrefix + session.substr(0, CClientFormView::kMaxSessionText);
}

// Shows the view a document; checks that it gave back every reference.
void Complete(CClientFormView& view, bool html, const std::u16string& markup,
              LPCWSTR url = u"http://127.0.0.1:7890/oa/client.do") {
    g_document = new Document(html, markup);
    view.OnDocumentComplete(url);
    FUZZ_CHECK(g_document->References() == 1, "the view kept %lu references to the document",
               static_cast<unsigned long>(g_document->References()) - 1);
    g_document->Release();
    g_document = nullptr;
}

} // namespace

// Stands in for the web engine: the view gets the document made for it,
// with one reference for the caller.
LPDISPATCH HandOverDocument(const CHtmlView*) __asm__("__wrap__ZNK9CHtmlView15GetHtmlDocumentEv");
LPDISPATCH HandOverDocument(const CHtmlView*) {
    if (g_document != nullptr)
        g_document->AddRef();
    return g_document;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* view = static_cast<CClientFormView*>(CClientFormView::CreateObject());
    g_appState.server = u"127.0.0.1";
    g_appState.port = 7890;
    const QString markup =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::u16string text(reinterpret_cast<const char16_t*>(markup.utf16()),
                              static_cast<size_t>(markup.size()));

    view->m_strSsoPath = u"(before)";
    Complete(*view, true, text);
    const std::u16string expected = ExpectedPath(text);
    FUZZ_CHECK(view->m_strSsoPath.str() == expected, "captured \"%s\", expected \"%s\"",
               Utf8(view->m_strSsoPath.str()).c_str(), Utf8(expected).c_str());

    Complete(*view, false, text);
    FUZZ_CHECK(view->m_strSsoPath.str() == expected,
               "a document that is not HTML changed the path");

    Complete(*view, true, text, u"http://127.0.0.1:7891/oa/client.do");
    FUZZ_CHECK(view->m_strSsoPath.str() == expected, "another site's document changed the path");
    return 0;
}
