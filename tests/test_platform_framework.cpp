// The framework with real widgets: command-line parsing, the single-document
// template creating document, frame and view, the frame's menu from the
// resource table, commands routed through the message maps, and the life of
// a frame from creation to destruction.
#include "afx/Afx.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <string>
#include <vector>

namespace {

// --- the application, document, frame and view of the tests -----------------

class TestApp : public CWinApp {
public:
    // SetUp in DocTemplateTest asserts that AfxGetApp() returns the fixture's TestApp, so
    // constructing one is what makes it the application the framework calls back into.
    TestApp() : CWinApp(u"Pinewick") {}
    // Counts ID_APP_ABOUT commands that reach the application. The menu test expects exactly one
    // after a single trigger, so neither the view nor the frame may take this command.
    int aboutCalls = 0;

protected:
    void OnAppAbout() { ++aboutCalls; }
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &TestApp::OnAppAbout)
END_MESSAGE_MAP()
// clang-format on

class TestDoc : public CDocument {
    // Dynamic creation lets CSingleDocTemplate build the document from RUNTIME_CLASS(TestDoc)
    // without naming the type.
    DECLARE_DYNCREATE(TestDoc)

public:
    // live is incremented here and decremented in the destructor. TearDown requires it to be back
    // at zero, so every document a test makes must be deleted by the fixture or the test.
    TestDoc() { ++live; }
    ~TestDoc() override { --live; }
    // Counts each call and then passes on the base result. A reused single-template document is
    // initialised again, so the count goes from 1 after Open to 2 after a second
    // OpenDocumentFile(nullptr) on the same object.
    BOOL OnNewDocument() override {
        ++newDocumentCalls;
        return CDocument::OnNewDocument();
    }
    static inline int live = 0;
    int newDocumentCalls = 0;
};

IMPLEMENT_DYNCREATE(TestDoc, CDocument)

class TestView : public CView {
    // Dynamic creation lets the template make the view from RUNTIME_CLASS(TestView) inside the
    // frame.
    DECLARE_DYNCREATE(TestView)

public:
    // Like TestDoc::live, this must be zero after each test, which proves that destroying the
    // frame also deletes its view.
    TestView() { ++live; }
    ~TestView() override { --live; }
    // The count is 1 after Open for both TestFrame and PlainFrame, so the framework sends the
    // initial update once, whichever frame class is used.
    void OnInitialUpdate() override {
        ++initialUpdates;
        CView::OnInitialUpdate();
    }
    static inline int live = 0;
    // configCalls counts ID_CONFIG here. TestFrame maps the same command, and the routing test
    // expects this counter rather than the frame's to rise.
    int initialUpdates = 0, configCalls = 0;

protected:
    void OnConfig() { ++configCalls; }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestView, CView)

// clang-format off
BEGIN_MESSAGE_MAP(TestView, CView)
    ON_COMMAND(ID_CONFIG, &TestView::OnConfig)
END_MESSAGE_MAP()
// clang-format on

// A frame with its own creation and close handling, like the program's.
class TestFrame : public CFrameWnd {
    // Dynamic creation is what lets Open and ProcessShellCommand create this frame from its
    // runtime class.
    DECLARE_DYNCREATE(TestFrame)

public:
    // Tests expect 1 after a close that only hides, and 0 after DestroyWindow or a close passed to
    // the base handler.
    TestFrame() { ++live; }
    ~TestFrame() override { --live; }
    static inline int live = 0;
    // Per-frame counters of handler calls. OnClose counts both WM_CLOSE sent directly and the
    // window system's close button.
    int createCalls = 0, closeCalls = 0, refreshCalls = 0, configCalls = 0;
    // When true, OnClose only hides, so the frame, view and main-window pointer survive.
    // DestroyingTheFrameDeletesFrameAndView sets it to false to reach the base close.
    bool hideOnClose = true;
    // Records whether an active view already existed once the base OnCreate had returned.
    // CreatesDocumentFrameAndView expects TRUE, i.e. the view is made during the base creation.
    BOOL viewExistedInOnCreate = FALSE;

protected:
    // The base OnCreate must run before GetActiveView is read. The test expects the view to exist
    // at that point, and it is created inside the base call.
    int OnCreate(LPCREATESTRUCT cs) override {
        ++createCalls;
        int result = CFrameWnd::OnCreate(cs);
        viewExistedInOnCreate = GetActiveView() != nullptr;
        return result;
    }
    // Every close request is counted. With hideOnClose the frame is hidden and stays alive;
    // otherwise the base handling destroys frame and view and clears the main window.
    void OnClose() override {
        ++closeCalls;
        if (hideOnClose)
            ShowWindow(SW_HIDE);
        else
            CFrameWnd::OnClose();
    }
    // ID_REFRESH has no other handler in the maps shown. Both the menu item and all five
    // accelerators end here.
    void OnRefresh() { ++refreshCalls; }
    // Expected never to run in the routing test, because the view handles ID_CONFIG first.
    void OnConfig() { ++configCalls; }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(TestFrame, CFrameWnd)

// clang-format off
BEGIN_MESSAGE_MAP(TestFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_COMMAND(ID_REFRESH, &TestFrame::OnRefresh)
    ON_COMMAND(ID_CONFIG, &TestFrame::OnConfig)
END_MESSAGE_MAP()
// clang-format on

// A frame that leaves creation to the framework: its message map is empty.
class PlainFrame : public CFrameWnd {
    // With no own OnCreate or OnClose, the framework's creation alone must still make and attach
    // the view. TestFrame::live stays 0 for this class.
    DECLARE_DYNCREATE(PlainFrame)

protected:
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(PlainFrame, CFrameWnd)

// clang-format off
BEGIN_MESSAGE_MAP(PlainFrame, CFrameWnd)
END_MESSAGE_MAP()
// clang-format on

// --- command line ----------------------------------------------------------------

struct CommandLineCase {
    // Arguments after the program path, appended to m_arguments in this order.
    std::vector<std::u16string> args;
    BOOL embedded;
    BOOL automated;
    // Any value other than -2 is compared with m_nShellCommand.
    int shellCommand; // -2: not checked
    // Expected m_strFileName; empty when no plain argument is given.
    std::u16string fileName;
};

// Each parameter gets a fresh fixture and so its own TestApp, whose m_arguments ParseCommandLine
// reads.
class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    TestApp app;
};

TEST_P(CommandLineTest, StandardSwitches) {
    const CommandLineCase& c = GetParam();
    // Element 0 is the program path and is replaced for every case. The expectations show it is
    // never taken as a switch or a file name.
    app.m_arguments = {CString(u"/opt/pinewick/pinewick")};
    for (const std::u16string& a : c.args)
        app.m_arguments.push_back(CString(a));
    CCommandLineInfo info;
    // Fills info from app.m_arguments, not from the process's real command line.
    app.ParseCommandLine(info);
    EXPECT_EQ(info.m_bRunEmbedded, c.embedded);
    EXPECT_EQ(info.m_bRunAutomated, c.automated);
    if (c.shellCommand != -2) {
        EXPECT_EQ(info.m_nShellCommand, c.shellCommand);
    }
    EXPECT_EQ(info.m_strFileName.str(), c.fileName);
}

using CLI = CCommandLineInfo;

// Switches match without regard to case and with either '/' or '-'. An unknown switch leaves
// FileNew. Only the first plain argument is kept: {"a.txt","b.txt"} gives "a.txt".
// {"/Register","x.txt"} keeps AppRegister yet still records the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        CommandLineCase{{}, FALSE, FALSE, CLI::FileNew, u""},
        CommandLineCase{{u"/Embedding"}, TRUE, FALSE, -2, u""},
        CommandLineCase{{u"-embedding"}, TRUE, FALSE, -2, u""},
        CommandLineCase{{u"/AUTOMATION"}, FALSE, TRUE, -2, u""},
        CommandLineCase{{u"-Automation"}, FALSE, TRUE, -2, u""},
        CommandLineCase{{u"/Register"}, FALSE, FALSE, CLI::AppRegister, u""},
        CommandLineCase{{u"-regserver"}, FALSE, FALSE, CLI::AppRegister, u""},
        CommandLineCase{{u"/REGSERVER"}, FALSE, FALSE, CLI::AppRegister, u""},
        CommandLineCase{{u"/Unregister"}, FALSE, FALSE, CLI::AppUnregister, u""},
        CommandLineCase{{u"-UnRegServer"}, FALSE, FALSE, CLI::AppUnregister, u""},
        CommandLineCase{{u"/unregserver"}, FALSE, FALSE, CLI::AppUnregister, u""},
        CommandLineCase{{u"/Unknown"}, FALSE, FALSE, CLI::FileNew, u""},
        CommandLineCase{{u"notes.txt"}, FALSE, FALSE, CLI::FileOpen, u"notes.txt"},
        CommandLineCase{{u"a.txt", u"b.txt"}, FALSE, FALSE, CLI::FileOpen, u"a.txt"},
        CommandLineCase{{u"/Register", u"x.txt"}, FALSE, FALSE, CLI::AppRegister, u"x.txt"},
        // An absolute path is a file name, not a switch.
        CommandLineCase{
            {u"/home/user/松鸣.txt"}, FALSE, FALSE, CLI::FileOpen, u"/home/user/松鸣.txt"}));

// --- document template, frame, view ---------------------------------------------------

QMainWindow* WindowOf(CFrameWnd* frame) { return reinterpret_cast<QMainWindow*>(frame->m_hWnd); }

// Depth-first search through a widget's actions and their sub-menus. It returns the first action
// whose text, including its '&' marker, matches exactly, or nullptr when none matches.
QAction* FindAction(QWidget* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu() != nullptr)
            if (QAction* inner = FindAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// Each test has its own application object, which owns the template; the
// frame, view and document it made are gone at the end.
class DocTemplateTest : public ::testing::Test {
protected:
    // SW_HIDE keeps frames from being shown while tests run; a test that needs showing sets
    // m_nCmdShow itself.
    void SetUp() override {
        ASSERT_EQ(AfxGetApp(), &app);
        app.m_nCmdShow = SW_HIDE;
    }
    // A live main window is destroyed, which deletes frame and view, and the document is deleted
    // separately. A test that deletes doc itself must set it to nullptr so it is not deleted
    // twice.
    void TearDown() override {
        if (CWnd* mainWnd = app.m_pMainWnd)
            mainWnd->DestroyWindow();
        delete doc;
        EXPECT_EQ(TestDoc::live, 0);
        EXPECT_EQ(TestView::live, 0);
        EXPECT_EQ(TestFrame::live, 0);
    }
    // OpenDocumentFile(nullptr) makes a new document, frame and view, and the frame becomes
    // app.m_pMainWnd. Tests read the frame from there rather than from the template.
    void Open(const CRuntimeClass* frameClass = RUNTIME_CLASS(TestFrame)) {
        docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(TestDoc), frameClass,
                                             RUNTIME_CLASS(TestView));
        app.AddDocTemplate(docTemplate);
        doc = docTemplate->OpenDocumentFile(nullptr);
        ASSERT_NE(doc, nullptr);
        frame = dynamic_cast<CFrameWnd*>(app.m_pMainWnd);
        ASSERT_NE(frame, nullptr);
    }
    // Null when the frame is a PlainFrame, so tests using PlainFrame must not call this.
    TestFrame* testFrame() { return dynamic_cast<TestFrame*>(frame); }
    // Null when there is no active view or it is not a TestView.
    TestView* view() { return dynamic_cast<TestView*>(frame->GetActiveView()); }

    TestApp app;
    CSingleDocTemplate* docTemplate = nullptr;
    CDocument* doc = nullptr;
    CFrameWnd* frame = nullptr;
};

TEST_F(DocTemplateTest, CreatesDocumentFrameAndView) {
    Open();
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(TestDoc)));
    EXPECT_TRUE(doc->IsKindOf(RUNTIME_CLASS(CDocument)));
    EXPECT_EQ(static_cast<TestDoc*>(doc)->newDocumentCalls, 1);
    EXPECT_EQ(doc->GetDocTemplate(), docTemplate);
    // A single-document template lists exactly one document: the first GetNextDoc returns it and
    // leaves pos null.
    POSITION pos = docTemplate->GetFirstDocPosition();
    EXPECT_EQ(docTemplate->GetNextDoc(pos), doc);
    EXPECT_EQ(pos, nullptr);

    ASSERT_TRUE(frame->IsKindOf(RUNTIME_CLASS(TestFrame)));
    EXPECT_EQ(testFrame()->createCalls, 1);
    EXPECT_TRUE(testFrame()->viewExistedInOnCreate);
    EXPECT_EQ(WindowOf(frame)->windowTitle(), QString("Tallowbird"));

    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->GetDocument(), doc);
    EXPECT_EQ(view()->GetParentFrame(), frame);
    EXPECT_EQ(view()->initialUpdates, 1);
    // The view receives AFX_IDW_PANE_FIRST as its control identifier.
    EXPECT_EQ(view()->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(frame->GetActiveDocument(), doc);
    // m_hWnd holds the widget pointer, and the view's widget is the frame window's central widget.
    EXPECT_EQ(WindowOf(frame)->centralWidget(), reinterpret_cast<QWidget*>(view()->m_hWnd));
    pos = doc->GetFirstViewPosition();
    EXPECT_EQ(doc->GetNextView(pos), view());
    EXPECT_EQ(pos, nullptr);
    // Opening again reuses the one document of a single-document template.
    EXPECT_EQ(docTemplate->OpenDocumentFile(nullptr), doc);
    // The same object is initialised again instead of a new document being made, and no second
    // frame appears.
    EXPECT_EQ(static_cast<TestDoc*>(doc)->newDocumentCalls, 2);
    EXPECT_EQ(TestFrame::live, 1);
}

TEST_F(DocTemplateTest, AFrameShowsOnceTheEventLoopRunsUnlessHiddenBefore) {
    // Both passes share one fixture, so each pass destroys its frame and deletes its document
    // before the next Open.
    for (bool hideAtOnce : {false, true}) {
        // Overrides the SW_HIDE from SetUp, so this pass asks for the frame to be shown.
        app.m_nCmdShow = SW_SHOWNORMAL;
        Open();
        EXPECT_FALSE(frame->IsWindowVisible()) << "not before the event loop runs";
        if (hideAtOnce)
            frame->ShowWindow(SW_HIDE);
        int shown = 0;
        // Counts Show events and returns false so the window still handles every event.
        struct ShowCounter : QObject {
            int& n;
            explicit ShowCounter(int& count) : n(count) {}
            bool eventFilter(QObject*, QEvent* e) override {
                n += e->type() == QEvent::Show;
                return false;
            }
        } filter(shown);
        WindowOf(frame)->installEventFilter(&filter);
        // Two passes of the event loop; by then the deferred show must have happened, or never
        // happened for a frame hidden beforehand.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(frame->IsWindowVisible() != FALSE, !hideAtOnce) << hideAtOnce;
        EXPECT_EQ(shown, hideAtOnce ? 0 : 1) << "a frame hidden at once is never shown";
        WindowOf(frame)->removeEventFilter(&filter);
        // DestroyWindow clears app.m_pMainWnd (as DestroyWindowDeletesTheFrame checks), so
        // TearDown finds nothing left to destroy. doc is reset so it is not deleted twice.
        frame->DestroyWindow();
        delete doc;
        doc = nullptr;
    }
}

// Same checks as for TestFrame, but the frame's message map is empty, so the view must come from
// the framework's own creation path.
TEST_F(DocTemplateTest, AFrameWithoutItsOwnCreateHandlerGetsItsView) {
    Open(RUNTIME_CLASS(PlainFrame));
    ASSERT_NE(view(), nullptr);
    EXPECT_EQ(view()->GetDocument(), doc);
    EXPECT_EQ(WindowOf(frame)->centralWidget(), reinterpret_cast<QWidget*>(view()->m_hWnd));
    EXPECT_EQ(view()->initialUpdates, 1);
}

// A default CCommandLineInfo carries FileNew (the first command-line case), which makes
// ProcessShellCommand open a new document through the one template.
TEST_F(DocTemplateTest, ProcessShellCommandCreatesTheMainFrame) {
    docTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(TestDoc),
                                         RUNTIME_CLASS(TestFrame), RUNTIME_CLASS(TestView));
    CCommandLineInfo info;
    app.AddDocTemplate(docTemplate);
    EXPECT_TRUE(app.ProcessShellCommand(info));
    frame = dynamic_cast<TestFrame*>(app.m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(view(), nullptr);
    POSITION pos = docTemplate->GetFirstDocPosition();
    // The document is fetched from the template so that TearDown deletes it.
    doc = docTemplate->GetNextDoc(pos);
    EXPECT_NE(doc, nullptr);
}

TEST_F(DocTemplateTest, TheMenuComesFromTheResourceTable) {
    Open();
    struct Item {
        const char16_t* text;
        bool separator;
        bool popup;
    };
    // Compares count, separator flag, pop-up flag and, for items that are not separators, the
    // text. Separators carry a null text that is never read. A failed ASSERT leaves only the
    // lambda.
    auto check = [](QWidget* menu, const std::vector<Item>& expected) {
        const QList<QAction*> actions = menu->actions();
        ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(actions[i]->isSeparator(), expected[i].separator);
            EXPECT_EQ(actions[i]->menu() != nullptr, expected[i].popup);
            if (!expected[i].separator) {
                EXPECT_EQ(actions[i]->text(), QString::fromUtf16(expected[i].text));
            }
        }
    };
    QMenuBar* bar = WindowOf(frame)->menuBar();
    check(bar,
          {{u"助手(&F)", false, true}, {u"刷新(&R)", false, false}, {u"关于(&A)", false, false}});
    // value(0) yields nullptr when the bar is empty, so this guards the [0] index on the next
    // line.
    ASSERT_NE(bar->actions().value(0)->menu(), nullptr);
    check(bar->actions()[0]->menu(),
          {{u"配置(&C)", false, false}, {nullptr, true, false}, {u"退出(&X)", false, false}});
}

TEST_F(DocTemplateTest, MenuCommandsReachViewFrameAndApplication) {
    Open();
    QMenuBar* bar = WindowOf(frame)->menuBar();
    QAction* refresh = FindAction(bar, QString::fromUtf16(u"刷新(&R)"));
    QAction* about = FindAction(bar, QString::fromUtf16(u"关于(&A)"));
    QAction* config = FindAction(bar, QString::fromUtf16(u"配置(&C)"));
    QAction* exit = FindAction(bar, QString::fromUtf16(u"退出(&X)"));
    // All four items must be found before any trigger, since each handler check below dereferences
    // them.
    ASSERT_TRUE(refresh && about && config && exit);

    refresh->trigger(); // the frame's handler
    EXPECT_EQ(testFrame()->refreshCalls, 1);
    about->trigger(); // only the application handles it
    EXPECT_EQ(app.aboutCalls, 1);
    // Frame and view both map ID_CONFIG; only the view's counter rises, so the view is asked
    // first.
    config->trigger(); // the view comes before the frame
    EXPECT_EQ(view()->configCalls, 1);
    EXPECT_EQ(testFrame()->configCalls, 0);
    // The framework's exit command sends WM_CLOSE to the main frame.
    WindowOf(frame)->show();
    exit->trigger();
    EXPECT_EQ(testFrame()->closeCalls, 1);
    EXPECT_FALSE(frame->IsWindowVisible());
    // OnClose only hid the frame, so it is still alive.
    EXPECT_EQ(TestFrame::live, 1);
    // A command nobody handles changes nothing.
    frame->SendMessage(WM_COMMAND, MAKEWPARAM(4242, 0), 0);
    EXPECT_EQ(testFrame()->refreshCalls + app.aboutCalls + view()->configCalls, 3);
}

TEST_F(DocTemplateTest, AcceleratorsSendTheirCommands) {
    Open();
    // Accelerator table 128: Ctrl+N, Ctrl+O, Ctrl+P, Ctrl+S and F5 all refresh.
    const QList<QShortcut*> shortcuts = WindowOf(frame)->findChildren<QShortcut*>();
    QStringList keys;
    for (QShortcut* shortcut : shortcuts)
        keys << shortcut->key().toString(QKeySequence::PortableText);
    keys.sort();
    EXPECT_EQ(keys, QStringList({"Ctrl+N", "Ctrl+O", "Ctrl+P", "Ctrl+S", "F5"}));
    // Emitting activated directly sends each shortcut's command. Five shortcuts giving five
    // refreshes means every one maps to ID_REFRESH.
    for (QShortcut* shortcut : shortcuts)
        emit shortcut->activated();
    EXPECT_EQ(testFrame()->refreshCalls, 5);
}

TEST_F(DocTemplateTest, CloseReachesTheFramesHandler) {
    Open();
    WindowOf(frame)->show();
    // A direct WM_CLOSE goes through the frame's message map to OnClose.
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(testFrame()->closeCalls, 1);
    EXPECT_FALSE(frame->IsWindowVisible());
    // The window system's close button asks the frame too; the frame decides.
    WindowOf(frame)->show();
    // close() returns false because OnClose hid the frame instead of letting the close go through;
    // the frame stays alive.
    EXPECT_FALSE(WindowOf(frame)->close());
    EXPECT_EQ(testFrame()->closeCalls, 2);
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_EQ(TestFrame::live, 1);
}

TEST_F(DocTemplateTest, DestroyingTheFrameDeletesFrameAndView) {
    Open();
    testFrame()->hideOnClose = false; // the base handling destroys the frame
    // With hideOnClose false the base close destroys the frame, which deletes frame and view and
    // clears the main-window pointers.
    frame->SendMessage(WM_CLOSE);
    EXPECT_EQ(TestFrame::live, 0);
    EXPECT_EQ(TestView::live, 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(AfxGetMainWnd(), nullptr);
    // The document outlives its views and knows they are gone.
    EXPECT_EQ(TestDoc::live, 1);
    // The document's view list is empty once its only view is deleted.
    EXPECT_EQ(doc->GetFirstViewPosition(), nullptr);
    delete doc;
    doc = nullptr;
    // Deleting the document also removes it from the template's list. doc is null, so TearDown
    // skips it.
    EXPECT_EQ(docTemplate->GetFirstDocPosition(), nullptr);
}

TEST_F(DocTemplateTest, DestroyWindowDeletesTheFrame) {
    Open();
    // DestroyWindow returns true and deletes frame and view at once. The document is left for
    // TearDown to delete.
    EXPECT_TRUE(frame->DestroyWindow());
    EXPECT_EQ(TestFrame::live, 0);
    EXPECT_EQ(TestView::live, 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
}

} // namespace
