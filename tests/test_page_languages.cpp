// The local pages (flash.htm, error.htm, as built beside the executable) in
// the real browser view follow the program's language: the platform tells the
// web engine the language of the library in use (Simplified Chinese without
// one), and the pages show their texts in it, laid out in the frame's 240 by
// 480 pixels as the Simplified Chinese ones are.
#include "afx/Afx.h"
#include "support/ClientProcess.h"
#include "support/EventLoop.h"

#include "win/TestSeams.h"

#include <gtest/gtest.h>

#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace pinewick::test;

namespace {

class PageView : public CHtmlView {
    DECLARE_DYNCREATE(PageView)

public:
    void OnDocumentComplete(LPCWSTR) override { ++completed; }
    int completed = 0;
};

IMPLEMENT_DYNCREATE(PageView, CHtmlView)

struct PageCase {
    const char* lang;     // LANG of the user
    const char* tag;      // navigator.language the page sees
    const char* flash;    // a text of flash.htm
    const char* error;    // a text of error.htm
    const char* notShown; // the Simplified text, where it must be gone
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.lang; }

class PageLanguageTest : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override {
        // The test looks into the engine's view itself.
        platform::test::KeepBrowserInProcess(true);
        if (getuid() == 0 && std::getenv("QTWEBENGINE_DISABLE_SANDBOX") == nullptr)
            GTEST_SKIP() << "the web engine needs QTWEBENGINE_DISABLE_SANDBOX=1 as root";
        for (const char* name : {"LC_ALL", "LC_MESSAGES"}) {
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            unsetenv(name);
        }
        if (const char* value = std::getenv("LANG"))
            m_saved.emplace_back("LANG", value);
        setenv("LANG", GetParam().lang, 1);
        // Start-up's lookup: the language id's library beside the executable.
        CString file;
        file.Format(u"%s/0x%04x.so", static_cast<LPCWSTR>(AfxFromUtf8(BuiltBinDir())),
                    static_cast<unsigned>(GetUserDefaultLangID()));
        m_library = LoadLibraryW(file);
        if (m_library != nullptr)
            AfxSetResourceHandle(m_library);

        CCreateContext context;
        context.m_pNewViewClass = RUNTIME_CLASS(PageView);
        m_frame = new CFrameWnd;
        ASSERT_TRUE(m_frame->LoadFrame(128, WS_OVERLAPPEDWINDOW, nullptr, &context));
        m_view = static_cast<PageView*>(m_frame->GetActiveView());
        ASSERT_NE(m_view, nullptr);
        m_frame->ShowWindow(SW_SHOW);
    }
    void TearDown() override {
        if (m_frame != nullptr)
            m_frame->DestroyWindow();
        AfxSetResourceHandle(AfxGetInstanceHandle());
        if (m_library != nullptr)
            FreeLibrary(m_library);
        unsetenv("LANG");
        for (auto& [name, value] : m_saved)
            setenv(name.c_str(), value.c_str(), 1);
    }

    QWebEngineView* Browser() const {
        return reinterpret_cast<QWidget*>(m_frame->m_hWnd)->findChild<QWebEngineView*>();
    }
    // Opens the built page in a view of the frame's size.
    void Open(const std::string& page) {
        int before = m_view->completed;
        m_view->Navigate2(AfxFromUtf8("file://" + BuiltBinDir() + "/" + page));
        ASSERT_TRUE(WaitUntil([&] { return m_view->completed > before; }, 30000)) << page;
        ASSERT_NE(Browser(), nullptr);
        Browser()->resize(240, 480);
        ASSERT_TRUE(WaitUntil([&] {
            return Run(QStringLiteral("innerWidth + 'x' + innerHeight")).toString() ==
                   QStringLiteral("240x480");
        }));
    }
    QVariant Run(const QString& script) {
        QVariant result;
        bool done = false;
        Browser()->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; }, 10000));
        return result;
    }
    std::string Text() { return Run(QStringLiteral("document.body.innerText")).toString().toStdString(); }

    // What the page lays out beyond its 240 by 480 pixels, and texts that run
    // into each other.
    void ExpectFits() {
        EXPECT_LE(Run(QStringLiteral("document.documentElement.scrollWidth")).toInt(), 240);
        EXPECT_LE(Run(QStringLiteral("document.documentElement.scrollHeight")).toInt(), 480)
            << Run(QStringLiteral("[].map.call(document.querySelectorAll('[data-text]'),function(e){"
                                  "return e.getAttribute('data-text')+' '+e.offsetHeight;}).join(', ')"))
                   .toString()
                   .toStdString();
        QString overlaps = Run(QStringLiteral(
            "(function(){var e=[].slice.call(document.querySelectorAll('[data-text]')),o=[];"
            "for(var i=0;i<e.length;i++)for(var j=i+1;j<e.length;j++){"
            "var a=e[i].getBoundingClientRect(),b=e[j].getBoundingClientRect();"
            "if(a.left<b.right&&b.left<a.right&&a.top<b.bottom&&b.top<a.bottom)"
            "o.push(e[i].getAttribute('data-text')+'/'+e[j].getAttribute('data-text'));}"
            "e.forEach(function(x){if(x.scrollWidth>x.clientWidth)o.push(x.getAttribute('data-text')+' clipped');});"
            "return o.join(', ');})()")).toString();
        EXPECT_EQ(overlaps.toStdString(), "");
    }

    CFrameWnd* m_frame = nullptr;
    PageView* m_view = nullptr;
    HINSTANCE m_library = nullptr;
    std::vector<std::pair<std::string, std::string>> m_saved;
};

TEST_P(PageLanguageTest, StartAndErrorPagesSpeakTheProgramsLanguage) {
    const PageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open("flash.htm"));
    EXPECT_EQ(Run(QStringLiteral("navigator.language")).toString().toStdString(), c.tag);
    std::string text = Text();
    EXPECT_NE(text.find(c.flash), std::string::npos) << text;
    if (c.notShown != nullptr) {
        EXPECT_EQ(text.find(c.notShown), std::string::npos) << text;
    }
    ExpectFits();

    ASSERT_NO_FATAL_FAILURE(Open("error.htm"));
    text = Text();
    EXPECT_NE(text.find(c.error), std::string::npos) << text;
    ExpectFits();
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PageLanguageTest,
    ::testing::Values(
        PageCase{"zh_CN.UTF-8", "zh-CN", "正在检查新消息", "无法连接到OA服务器", nullptr},
        // A language without a library keeps the built-in Simplified Chinese.
        PageCase{"de_DE.UTF-8", "zh-CN", "正在检查新消息", "无法连接到OA服务器", nullptr},
        PageCase{"en_US.UTF-8", "en-US", "Checking for new messages", "Cannot reach the OA server",
                 "正在检查"},
        PageCase{"en_GB.UTF-8", "en-GB", "Checking for new messages", "Advanced settings",
                 "正在检查"},
        PageCase{"zh_TW.UTF-8", "zh-TW", "正在檢查新訊息", "無法連線到OA伺服器", "正在检查"},
        PageCase{"zh_HK.UTF-8", "zh-HK", "正在檢查新訊息", "進階設定", "正在检查"}),
    [](const auto& info) {
        std::string name = info.param.lang;
        return name.substr(0, name.find('.'));
    });

} // namespace
