// The helper object: its interfaces and reference count, the values it
// answers by kind while logged in and out, and the single-sign-on path of
// the portal view, which its readers decrypt with the shared key text.
#include "app/TallowbirdApp.h"
#include "bridge/PinewickProxyImpl.h"
#include "support/FrameFixture.h"
#include "support/PageCipher.h"

#include <gtest/gtest.h>

using namespace pinewick::test;

namespace {

// DecryptPageText needs this same text to read back what kind 1 answers.
const char kKeyText[] = "Qw7rTz2LpX9vKm4Hs8Nd";

// A value by kind: the result and the text (or "(null)").
std::pair<HRESULT, std::string> Value(IHelperProxy* proxy, LONG kind) {
    // Every expected failure below reads "(null)", so GetValue has to set the out pointer to
    // nullptr even when it fails; the non-null start makes a missing write visible.
    BSTR text = reinterpret_cast<BSTR>(1); // must be overwritten
    HRESULT hr = proxy->GetValue(kind, &text);
    std::string value = text == nullptr ? "(null)" : AfxToUtf8(text);
    // The text is freed after both outcomes, since the caller owns it once GetValue returns.
    SysFreeString(text);
    return {hr, value};
}

class HelperProxyTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        if (IsSkipped())
            return;
        // CreateInstance hands back the object with a count of one, which the Release in TearDown
        // must bring to zero.
        ASSERT_EQ(CPinewickProxyImpl::CreateInstance(&proxy), S_OK);
        // Logged-in state and the values kinds 3 to 6 are built from; kind 3 joins server, port
        // and context.
        g_appState.loginStatus = 1;
        g_appState.server = u"10.0.0.5";
        g_appState.context = u"oa";
        g_appState.port = 7890;
        g_appState.userLabel = u"张三[研发部]";
        theApp.m_strLoginValue = u"U0002";
        theApp.m_nLoginValue = 2;
    }
    void TearDown() override {
        if (proxy != nullptr) {
            EXPECT_EQ(proxy->Release(), 0u);
        }
        FrameFixture::TearDown();
    }
    CPinewickProxyImpl* proxy = nullptr;
};

TEST_F(HelperProxyTest, AnswersForItsThreeInterfacesWithOnePointer) {
    // Each of the three IIDs yields the same pointer and adds one reference, which the Release
    // right after takes back to 1.
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &IID_IHelperProxy}) {
        void* object = nullptr;
        ASSERT_EQ(proxy->QueryInterface(*iid, &object), S_OK);
        EXPECT_EQ(object, static_cast<IHelperProxy*>(proxy));
        EXPECT_EQ(proxy->Release(), 1u);
    }
    void* object = reinterpret_cast<void*>(1);
    // An unsupported interface returns E_NOINTERFACE and clears the out pointer, which starts
    // non-null to show the clearing.
    EXPECT_EQ(proxy->QueryInterface(IID_IHTMLDocument2, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(proxy->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(CPinewickProxyImpl::CreateInstance(nullptr), E_POINTER);
    EXPECT_EQ(proxy->AddRef(), 2u);
    EXPECT_EQ(proxy->Release(), 1u);

    // No type information and no calls by name.
    UINT count = 7;
    // count keeps its 7 because nothing is written when E_NOTIMPL is returned.
    EXPECT_EQ(proxy->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(count, 7u);
    DISPID id = 5;
    LPOLESTR name = const_cast<LPOLESTR>(u"GetValue");
    EXPECT_EQ(proxy->GetIDsOfNames(IID_IUnknown, &name, 1, 0, &id), E_NOTIMPL);
    EXPECT_EQ(proxy->Invoke(1, IID_IUnknown, 0, 1, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    EXPECT_EQ(proxy->Reserved(3), E_NOTIMPL);
}

TEST_F(HelperProxyTest, ValuesByKindWhileLoggedInAndOut) {
    struct Case {
        int loginStatus;
        LONG kind;
        HRESULT result;
        std::string value;
    };
    const std::vector<Case> cases = {
        {1, 3, S_OK, "http://10.0.0.5:7890/oa"},
        {1, 4, S_OK, "U0002"},
        {1, 5, S_OK, "Pinewick"},
        {1, 6, S_OK, "张三"},
        {1, 0, E_NOTIMPL, "(null)"},
        {1, 2, E_NOTIMPL, "(null)"},
        {1, 7, E_NOTIMPL, "(null)"},
        {2, 5, S_OK, "Pinewick"},
        {2, 1, E_FAIL, "(null)"},
        {2, 3, E_FAIL, "(null)"},
        {0, 6, E_FAIL, "(null)"},
    };
    for (const Case& c : cases) {
        g_appState.loginStatus = c.loginStatus;
        auto [hr, value] = Value(proxy, c.kind);
        EXPECT_EQ(hr, c.result) << c.loginStatus << " kind " << c.kind;
        EXPECT_EQ(value, c.value) << c.loginStatus << " kind " << c.kind;
    }
    EXPECT_EQ(proxy->GetValue(5, nullptr), E_POINTER);
    LONG number = 0;
    // GetLoginNumber reports the 2 that SetUp stored in theApp.m_nLoginValue.
    EXPECT_EQ(proxy->GetLoginNumber(&number), S_OK);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(proxy->GetLoginNumber(nullptr), E_POINTER);
}

TEST_F(HelperProxyTest, TheUserNameAndTheAddressFollowTheirRules) {
    // Kind 6 is the label's text before a "[" that is not at its start: "abc[12]" gives "abc",
    // while a label with no bracket, one starting with "[", or an empty one gives an empty name.
    for (auto [label, name] : std::vector<std::pair<std::u16string, std::string>>{
             {u"abc[12]", "abc"}, {u"abc", ""}, {u"[12]abc", ""}, {u"", ""}}) {
        g_appState.userLabel = label.c_str();
        EXPECT_EQ(Value(proxy, 6).second, name);
    }
    // Port 80 is left out of the address.
    g_appState.port = 80;
    EXPECT_EQ(Value(proxy, 3).second, "http://10.0.0.5/oa");
}

TEST_F(HelperProxyTest, TheSingleSignOnPathGoesOutEncryptedWithTheSharedKey) {
    // Before any page carried a session: the empty path, one block.
    auto [hr, empty] = Value(proxy, 1);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(empty.size(), 24u);
    EXPECT_EQ(DecryptPageText(empty, kKeyText), "");

    view->m_strSsoPath = u"/login/corvane_sso_login.jsp?DSESSIONID=abc123";
    std::string first = Value(proxy, 1).second, second = Value(proxy, 1).second;
    // Two reads of the same path give different texts, so the encryption does not repeat for equal
    // input, yet both decrypt to the same path.
    EXPECT_NE(first, second);
    EXPECT_EQ(DecryptPageText(first, kKeyText), "/login/corvane_sso_login.jsp?DSESSIONID=abc123");
    EXPECT_EQ(DecryptPageText(second, kKeyText), "/login/corvane_sso_login.jsp?DSESSIONID=abc123");
}

} // namespace
