// The dialog framework with real widgets: dialogs built from templates in
// dialog units, control notifications through message maps, data exchange
// and validation with the framework's messages, and the modal loop.
#include "afx/Afx.h"
#include "app/AboutDlg.h"
#include "res/resource.h"
#include "support/DialogDriver.h"
#include "win/Native.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace pinewick::test;

namespace {

// The platform reads the journal's path once; it must be set before anything
// journals.
const std::string kJournalPath =
    "/tmp/pinewick-test-dialog-" + std::to_string(getpid()) + ".journal";
const bool kJournalSet = (setenv("PINEWICK_JOURNAL", kJournalPath.c_str(), 1), true);

class JournalCleanup : public ::testing::Environment {
public:
    void TearDown() override { std::remove(kJournalPath.c_str()); }
};
const auto* const kJournalCleanup = ::testing::AddGlobalTestEnvironment(new JournalCleanup);

// The tests treat a window's HWND as the QWidget pointer itself: the check that a bound
// CComboBox's m_hWnd equals the cast list widget depends on this.
QWidget* WidgetOf(const CWnd& wnd) { return reinterpret_cast<QWidget*>(wnd.m_hWnd); }

// Reads the whole file as bytes. A file that does not exist yet gives an empty string, so the
// first journal snapshot can be taken before anything has journaled.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A plain dialog on a template, with the exchanges a test gives it.
class TestDialog : public CDialog {
public:
    // The login template is the default. Callers that pass another id also pass the same id to
    // Create.
    explicit TestDialog(UINT id = IDD_CONNECT_SERVER, CWnd* parent = nullptr)
        : CDialog(id, parent) {}
    // Runs on every UpdateData and on the exchange the framework does while creating the dialog.
    // When unset, DoDataExchange does nothing.
    std::function<void(CDataExchange*)> exchange;
    // When set, it replaces the base OnInitDialog outright, so whatever the base does on
    // initialisation is skipped. Its return value becomes the dialog's.
    std::function<BOOL(TestDialog&)> init;
    // Each counter is bumped before forwarding to the base handler. This lets a test tell which
    // path ended the modal loop: closing the window, for example, must go through OnCancel.
    int okCalls = 0, cancelCalls = 0;

    using CDialog::UpdateData;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        if (exchange)
            exchange(pDX);
    }
    BOOL OnInitDialog() override { return init ? init(*this) : CDialog::OnInitDialog(); }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }
};

// Counts the notifications of the login template's controls.
class NotifyDialog : public CDialog {
public:
    // Each counter is bumped by one entry of the message map below. A count therefore shows how
    // many notifications of that code arrived from that control.
    NotifyDialog() : CDialog(IDD_CONNECT_SERVER) {}
    int clicked = 0, selChange = 0, killFocus = 0, changed = 0;

protected:
    afx_msg void OnKeepClicked() { ++clicked; }
    afx_msg void OnModeChanged() { ++selChange; }
    afx_msg void OnPasswordKillFocus() { ++killFocus; }
    afx_msg void OnUserChanged() { ++changed; }
    DECLARE_MESSAGE_MAP()
};

// clang-format off
BEGIN_MESSAGE_MAP(NotifyDialog, CDialog)
    ON_BN_CLICKED(IDC_KEEP_PASSWORD, &NotifyDialog::OnKeepClicked)
    ON_CBN_SELCHANGE(IDC_AUTH_MODE, &NotifyDialog::OnModeChanged)
    ON_EN_KILLFOCUS(IDC_PASSWORD, &NotifyDialog::OnPasswordKillFocus)
    ON_EN_CHANGE(IDC_USERNAME, &NotifyDialog::OnUserChanged)
END_MESSAGE_MAP()
// clang-format on

struct BaseUnits {
    // Pixels per horizontal and vertical base unit. Template coordinates convert as x * units.x /
    // 4 and y * units.y / 8.
    int x, y;
};

// Worked out here from the font the dialog shows, as Windows does: the
// rounded average width of the 52 Latin letters and the font's height.
BaseUnits ExpectedBaseUnits(QWidget* dialog) {
    QFontMetrics fm(dialog->font());
    int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // (width + 26) / 52 rounds to the nearest whole unit. A width of 389 pixels gives 415 / 52 =
    // 7. A width of 390, an average of exactly 7.5, gives 416 / 52 = 8.
    return BaseUnits{(width + 26) / 52, fm.height()};
}

// The window that holds the X input focus when the watched window is
// hidden: its unmapping has gone to the server then, and the answer comes
// after it.
class FocusAtHide : public QObject {
public:
    unsigned long focus = 0;

    // Asks the X server synchronously through xcb. The reply is malloc'd, so it is released with
    // std::free, which also accepts the null reply of a failed request. A failed request reads as
    // window 0.
    static unsigned long Now() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11->connection();
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        unsigned long window = reply != nullptr ? reply->focus : 0;
        std::free(reply);
        return window;
    }

protected:
    // Only a Hide of a top-level window records the focus; hides of child controls are ignored.
    // Returning false lets the event go on to the widget unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            focus = Now();
        return false;
    }
};

} // namespace

TEST(DialogTemplate, ControlsStandWhereTheTemplatePutsThemInDialogUnits) {
    // Each template is checked in turn. SCOPED_TRACE tags failures with the template id.
    for (UINT id : {IDD_ABOUTBOX, IDD_CONNECT_SERVER, IDD_CONFIG}) {
        SCOPED_TRACE(id);
        TestDialog dlg(id);
        ASSERT_TRUE(dlg.Create(id));
        QWidget* dialog = WidgetOf(dlg);
        const AFX_DLGTEMPLATE* t = AfxFindDialog(id);
        ASSERT_NE(t, nullptr);
        BaseUnits u = ExpectedBaseUnits(dialog);
        // Floors on the base units, so a broken font cannot pass by making every expected size
        // collapse toward zero.
        EXPECT_GT(u.x, 3);
        EXPECT_GT(u.y, 10);
        EXPECT_EQ(dialog->windowTitle(), QString::fromStdU16String(t->caption));
        // Integer division truncates. A cx of 200 with 7-pixel units expects 1400 / 4 = 350
        // pixels; a cy of 100 with 16-pixel units expects 1600 / 8 = 200.
        EXPECT_EQ(dialog->width(), t->cx * u.x / 4);
        EXPECT_EQ(dialog->height(), t->cy * u.y / 8);
        RECT client;
        dlg.GetClientRect(&client);
        // The client rectangle equals the widget's own size. The widget is thus the client area,
        // and no frame is included.
        EXPECT_EQ(client.right, dialog->width());
        EXPECT_EQ(client.bottom, dialog->height());

        // Only direct children carrying the control-id property count, which skips any helper
        // widgets. The indexed comparison below relies on their child order matching the
        // template's item order.
        QList<QWidget*> controls;
        for (QObject* child : dialog->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->property("afx.ctrlid").isValid())
                controls.append(w);
        ASSERT_EQ(controls.size(), t->itemCount);
        for (int i = 0; i < t->itemCount; ++i) {
            const AFX_DLGITEM& item = t->items[i];
            QWidget* w = controls[i];
            SCOPED_TRACE(QString::fromStdU16String(item.text).toStdString());
            EXPECT_EQ(w->property("afx.ctrlid").toInt(), item.id);
            EXPECT_EQ(w->x(), item.x * u.x / 4);
            EXPECT_EQ(w->y(), item.y * u.y / 8);
            // An icon static ignores the template's cx and cy. Its size is checked and the width
            // and height checks are skipped.
            if ((item.style & SS_TYPEMASK) == SS_ICON && item.ctlClass == AFX_CTL_STATIC) {
                EXPECT_EQ(w->size(), QSize(32, 32)); // an icon control takes the icon's size
                continue;
            }
            EXPECT_EQ(w->width(), item.cx * u.x / 4);
            if (item.ctlClass != AFX_CTL_COMBOBOX) { // its height includes the dropped list
                EXPECT_EQ(w->height(), item.cy * u.y / 8);
            }
        }
    }
}

// The family is checked only where that font is installed. The last check accepts either a font
// that has the glyph or one whose resolved family name contains "Hei", so machines without the
// font still pass.
TEST(DialogTemplate, UsesAFontThatShowsChinese) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    QFont font = WidgetOf(dlg)->font();
    EXPECT_EQ(font.pointSize(), 9);
    if (QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
        EXPECT_EQ(font.family(), QStringLiteral("WenQuanYi Micro Hei"));
    }
    QFontMetrics fm(font);
    EXPECT_TRUE(fm.inFontUcs4(U'登') || QFontInfo(font).family().contains(QStringLiteral("Hei")));
}

TEST(DialogTemplate, ControlKindsFollowTheirStyles) {
    TestDialog login;
    ASSERT_TRUE(login.Create(IDD_CONNECT_SERVER));
    QWidget* dialog = WidgetOf(login);

    // ControlAs finds the child by control id and casts it to the given widget type. A null result
    // means the control is missing or of another kind.
    auto* password = ControlAs<QLineEdit>(dialog, IDC_PASSWORD);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        '*');
    EXPECT_EQ(ControlAs<QLineEdit>(dialog, IDC_USERNAME)->echoMode(), QLineEdit::Normal);

    auto* combo = ControlAs<QComboBox>(dialog, IDC_AUTH_MODE);
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    // The template gives the list no items, so it starts empty.
    EXPECT_EQ(combo->count(), 0);

    auto* ok = ControlAs<QPushButton>(dialog, IDOK);
    auto* cancel = ControlAs<QPushButton>(dialog, IDCANCEL);
    ASSERT_TRUE(ok && cancel);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("登录"));
    EXPECT_NE(ControlAs<QCheckBox>(dialog, IDC_ADVANCED), nullptr);

    // The hint beside the server rows is taller than a line and wraps; the
    // one-line labels do not.
    QLabel* hint = nullptr;
    // The hint is found by the start of its text. If several labels matched, the last one found
    // would be kept.
    for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("帮助")))
            hint = label;
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->wordWrap());
    EXPECT_FALSE(ControlAs<QLabel>(dialog, IDC_SERVER_LABEL)->wordWrap());

    // The interval box of the settings dialog takes digits only.
    TestDialog settings(IDD_CONFIG);
    ASSERT_TRUE(settings.Create(IDD_CONFIG));
    auto* interval = ControlAs<QLineEdit>(WidgetOf(settings), IDC_INTERVAL);
    ASSERT_NE(interval, nullptr);
    // Every non-digit is dropped, the minus sign and the space included. So "a1-b2 3x" leaves only
    // "123".
    Type(interval, QStringLiteral("a1-b2 3x"));
    EXPECT_EQ(interval->text(), QStringLiteral("123"));
}

TEST(DialogTemplate, PasswordCharCanBeLiftedAndPutBack) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    CEdit edit;
    // SubclassDlgItem binds the CEdit to the control the template already created.
    // Password-character changes through it therefore act on that QLineEdit.
    ASSERT_TRUE(edit.SubclassDlgItem(IDC_PASSWORD, &dlg));
    auto* password = ControlAs<QLineEdit>(WidgetOf(dlg), IDC_PASSWORD);
    EXPECT_EQ(edit.GetPasswordChar(), u'*');
    // A password character of 0 switches the box back to normal echo, and 0 is then reported as
    // the current character.
    edit.SetPasswordChar(0);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(edit.GetPasswordChar(), 0);
    edit.SetPasswordChar(u'*');
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit.GetPasswordChar(), u'*');
    // A plain edit box can be masked too.
    CEdit user;
    ASSERT_TRUE(user.SubclassDlgItem(IDC_USERNAME, &dlg));
    user.SetPasswordChar(u'#');
    EXPECT_EQ(user.GetPasswordChar(), u'#');
}

// The table covers the framework's integer rules. Leading and trailing blanks, tab included, and
// one sign are accepted. Values beyond int at either end fail, as do hex, exponents, embedded
// blanks, doubled signs and full-width digits.
TEST(DialogData, IntegerParsingIsTheFrameworksAndFailuresSkipTheRest) {
    struct Case {
        const char16_t* text;
        bool ok;
        int value;
    } cases[] = {
        {u"8080", true, 8080},
        {u"  42  ", true, 42},
        {u"\t-7", true, -7},
        {u"+15", true, 15},
        {u"-0", true, 0},
        {u"2147483647", true, INT_MAX},
        {u"-2147483648", true, INT_MIN},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"12a", false, 0},
        {u"4 2", false, 0},
        {u"0x10", false, 0},
        {u"+", false, 0},
        {u"-", false, 0},
        {u"1e3", false, 0},
        {u"2147483648", false, 0},
        {u"-2147483649", false, 0},
        {u"99999999999999999999", false, 0},
        {u"\uFF11\uFF12", false, 0}, // full-width digits
        {u"+-1", false, 0},
    };
    // Records each message box raised with its text, caption and owner. It is cleared before each
    // case, so only that case's boxes are counted.
    MessageBoxRecorder boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        int port = 777;
        // Sentinel values: port stays 777 and user stays "untouched" only if their exchanges never
        // stored anything.
        CString user = u"untouched";
        TestDialog dlg;
        dlg.exchange = [&](CDataExchange* pDX) {
            DDX_Text(pDX, IDC_PORT, port);
            // The bounds are the whole int range, so this check can never fail. Every failure in
            // the table therefore comes from parsing the text.
            DDV_MinMaxInt(pDX, port, INT_MIN, INT_MAX);
            DDX_Text(pDX, IDC_USERNAME, user);
        };
        ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
        // The username box is given text so a successful pass visibly copies "typed" into user.
        ControlAs<QLineEdit>(WidgetOf(dlg), IDC_USERNAME)->setText(QStringLiteral("typed"));
        auto* edit = ControlAs<QLineEdit>(WidgetOf(dlg), IDC_PORT);
        edit->setText(QString::fromStdU16String(c.text));
        boxes.clear();
        EXPECT_EQ(dlg.UpdateData(TRUE), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_EQ(port, c.value);
            EXPECT_EQ(user, u"typed");
            EXPECT_TRUE(boxes.calls().empty());
        } else {
            EXPECT_EQ(port, 777);
            EXPECT_EQ(user, u"untouched"); // exchanges after the failure did nothing
            ASSERT_EQ(boxes.calls().size(), 1u);
            EXPECT_EQ(boxes.calls()[0].text, u"Please enter an integer.");
            EXPECT_EQ(boxes.calls()[0].caption, u"Pinewick");
            EXPECT_EQ(boxes.calls()[0].owner, dlg.m_hWnd);
            // On failure the offending box takes the focus and has all its text selected.
            EXPECT_EQ(WidgetOf(dlg)->focusWidget(), edit);
            EXPECT_EQ(edit->selectedText(), edit->text());
        }
    }
}

TEST(DialogData, RangeCheckShowsTheRangeOnlyWhenReading) {
    MessageBoxRecorder boxes;
    int port = 0;
    CString context;
    TestDialog dlg;
    dlg.exchange = [&](CDataExchange* pDX) {
        DDX_Text(pDX, IDC_PORT, port);
        // Both bounds are inclusive: 65536 and 0 pass, while 65537 and -1 fail.
        DDV_MinMaxInt(pDX, port, 0, 65536);
        DDX_Text(pDX, IDC_CONTEXT, context);
    };
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    auto* edit = ControlAs<QLineEdit>(WidgetOf(dlg), IDC_PORT);

    // Filling the controls never complains.
    port = 70000;
    // Writing to the controls skips the range check, so an out-of-range 70000 still fills the box
    // without a message.
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(edit->text(), QStringLiteral("70000"));
    EXPECT_TRUE(boxes.calls().empty());

    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"65536", true}, {"0", true}, {"65537", false}, {"-1", false}, {"70000", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes.clear();
        edit->setText(QString::fromLatin1(c.text));
        // Both the context box and the variable are reset every case. Only a pass that goes on
        // past the range check can change the variable to "oa".
        ControlAs<QLineEdit>(WidgetOf(dlg), IDC_CONTEXT)->setText(QStringLiteral("oa"));
        context = u"before";
        EXPECT_EQ(dlg.UpdateData(TRUE), c.ok ? TRUE : FALSE);
        if (c.ok) {
            EXPECT_TRUE(boxes.calls().empty());
            EXPECT_EQ(context, u"oa");
            continue;
        }
        ASSERT_EQ(boxes.calls().size(), 1u);
        EXPECT_EQ(boxes.calls()[0].text, u"Please enter an integer between 0 and 65536.");
        EXPECT_EQ(boxes.calls()[0].caption, u"Pinewick");
        EXPECT_EQ(context, u"before");
        EXPECT_EQ(WidgetOf(dlg)->focusWidget(), edit);
        EXPECT_EQ(edit->selectedText(), edit->text());
    }
}

TEST(DialogData, ChecksListIndexesAndBoundControls) {
    // keep starts at 1 so the exchange run during Create checks the box. mode starts at 2, which
    // selects nothing on the still-empty list.
    int keep = 1, mode = 2;
    CComboBox combo;
    TestDialog dlg;
    dlg.exchange = [&](CDataExchange* pDX) {
        DDX_Check(pDX, IDC_KEEP_PASSWORD, keep);
        DDX_CBIndex(pDX, IDC_AUTH_MODE, mode);
        DDX_Control(pDX, IDC_AUTH_MODE, combo);
    };
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    QWidget* dialog = WidgetOf(dlg);
    auto* box = ControlAs<QCheckBox>(dialog, IDC_KEEP_PASSWORD);
    auto* list = ControlAs<QComboBox>(dialog, IDC_AUTH_MODE);

    // Bound by the first exchange, and found as the dialog's item from then on.
    EXPECT_EQ(combo.m_hWnd, reinterpret_cast<HWND>(list));
    // After DDX_Control, GetDlgItem returns the bound CComboBox object itself.
    EXPECT_EQ(dlg.GetDlgItem(IDC_AUTH_MODE), &combo);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(list->currentIndex(), -1); // the list was empty

    for (const char16_t* s : {u"b", u"a", u"c"})
        combo.AddString(s);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR); // adding selects nothing
    mode = 2;
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    // The login list sorts, so b, a, c are stored as a, b, c and index 2 is "c".
    EXPECT_EQ(list->currentText(), QStringLiteral("c"));
    mode = 7;
    // An index past the end clears the selection rather than failing the exchange.
    EXPECT_TRUE(dlg.UpdateData(FALSE));
    EXPECT_EQ(list->currentIndex(), -1);

    keep = 0;
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(keep, 1);
    // Reading back gives the box's checked state, not the stale variable, and -1 for a list with
    // no selection.
    EXPECT_EQ(mode, -1);
    box->setChecked(false);
    list->setCurrentIndex(1);
    EXPECT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(keep, 0);
    EXPECT_EQ(mode, 1);
}

TEST(DialogControls, ComboSortsAddedItemsButInsertsWhereAsked) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER)); // its list has the sort style
    CComboBox combo;
    ASSERT_TRUE(combo.SubclassDlgItem(IDC_AUTH_MODE, &dlg));
    // Sorted adds return the new item's position: pear 0, then Apple 0 ahead of it, then fig 1
    // between them.
    EXPECT_EQ(combo.AddString(u"pear"), 0);
    EXPECT_EQ(combo.AddString(u"Apple"), 0);
    EXPECT_EQ(combo.AddString(u"fig"), 1);
    // InsertString ignores sorting. Index 0 puts zucchini first, and -1 appends banana at the end
    // as index 4.
    EXPECT_EQ(combo.InsertString(0, u"zucchini"), 0);
    EXPECT_EQ(combo.InsertString(-1, u"banana"), 4);
    // An index beyond the count fails with CB_ERR and adds nothing, so the count stays 5.
    EXPECT_EQ(combo.InsertString(9, u"nowhere"), CB_ERR);
    EXPECT_EQ(combo.GetCount(), 5);
    const char16_t* expected[] = {u"zucchini", u"Apple", u"fig", u"pear", u"banana"};
    for (int i = 0; i < 5; ++i) {
        CString text;
        int length = combo.GetLBText(i, text);
        EXPECT_EQ(length, text.GetLength());
        EXPECT_EQ(text, expected[i]) << i;
    }
    CString none = u"x";
    EXPECT_EQ(combo.GetLBText(5, none), CB_ERR);

    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    EXPECT_EQ(combo.SetCurSel(3), 3);
    EXPECT_EQ(combo.GetCurSel(), 3);
    // -1 clears the selection and still reports CB_ERR.
    EXPECT_EQ(combo.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);
    combo.SetCurSel(2);
    // 5 equals the count, one past the last item, so the index is out of range.
    EXPECT_EQ(combo.SetCurSel(5), CB_ERR); // out of range clears the selection
    EXPECT_EQ(combo.GetCurSel(), CB_ERR);

    // A list without the sort style appends.
    TestDialog plain(IDD_CONFIG);
    ASSERT_TRUE(plain.Create(IDD_CONFIG));
    // A combo box created outside the template has no sort style. The dialog widget, as its Qt
    // parent, owns and deletes it.
    auto* extra = new QComboBox(WidgetOf(plain));
    CComboBox unsorted;
    ASSERT_TRUE(unsorted.SubclassWindow(reinterpret_cast<HWND>(extra)));
    unsorted.AddString(u"b");
    // Appended after "b", so "a" lands at index 1 instead of being sorted to 0.
    EXPECT_EQ(unsorted.AddString(u"a"), 1);
}

TEST(DialogControls, NotificationsReachTheMessageMapOnlyFromTheUser) {
    NotifyDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    QWidget* dialog = WidgetOf(dlg);
    // The dialog is shown and activated so that real clicks, keys and focus changes reach its
    // controls.
    dlg.ShowWindow(SW_SHOW);
    dialog->activateWindow();
    ProcessEvents();

    auto* box = ControlAs<QCheckBox>(dialog, IDC_KEEP_PASSWORD);
    // Clicks 6 pixels in from the left at half height, where the check box's indicator sits.
    ClickAt(box, QPoint(6, box->height() / 2));
    EXPECT_EQ(dlg.clicked, 1);
    EXPECT_TRUE(box->isChecked());
    CButton button;
    ASSERT_TRUE(button.SubclassDlgItem(IDC_KEEP_PASSWORD, &dlg));
    // Setting the check from code sends no click notification, so the count stays 1.
    button.SetCheck(BST_UNCHECKED);
    EXPECT_EQ(button.GetCheck(), BST_UNCHECKED);
    EXPECT_EQ(dlg.clicked, 1);

    CComboBox combo;
    ASSERT_TRUE(combo.SubclassDlgItem(IDC_AUTH_MODE, &dlg));
    combo.InsertString(-1, u"one");
    combo.InsertString(-1, u"two");
    // Selecting from code sends no selection-change notification.
    combo.SetCurSel(0);
    EXPECT_EQ(dlg.selChange, 0);
    // A Down key moves the selection from 0 to 1 as the user would, and that is notified.
    PressKey(ControlAs<QComboBox>(dialog, IDC_AUTH_MODE), Qt::Key_Down);
    EXPECT_EQ(dlg.selChange, 1);
    EXPECT_EQ(combo.GetCurSel(), 1);

    // The count is taken as a baseline first because earlier steps may already have sent change
    // notifications.
    int changedBefore = dlg.changed;
    Type(ControlAs<QLineEdit>(dialog, IDC_USERNAME), QStringLiteral("ab"));
    // Each typed character is one change, so "ab" adds 2.
    EXPECT_EQ(dlg.changed, changedBefore + 2);

    auto* password = ControlAs<QLineEdit>(dialog, IDC_PASSWORD);
    ASSERT_TRUE(FocusOn(password));
    EXPECT_EQ(dlg.killFocus, 0);
    ControlAs<QLineEdit>(dialog, IDC_SERVER)->setFocus();
    ProcessEvents();
    EXPECT_EQ(dlg.killFocus, 1);
    dlg.DestroyWindow();
}

// Every path ends the loop. Escape, closing the window and Cancel all go through OnCancel with
// IDCANCEL; the OK button and Return in an edit box go through OnOK with IDOK.
TEST(DialogModal, EscapeCloseEnterAndButtonsEndTheLoop) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        long long result;
        int ok, cancel;
    } cases[] = {
        {"escape", [](QDialog* d) { PressKey(d, Qt::Key_Escape); }, IDCANCEL, 0, 1},
        {"close", [](QDialog* d) { d->close(); }, IDCANCEL, 0, 1},
        {"cancel button", [](QDialog* d) { Click(Control(d, IDCANCEL)); }, IDCANCEL, 0, 1},
        {"ok button", [](QDialog* d) { Click(Control(d, IDOK)); }, IDOK, 1, 0},
        {"enter in an edit box",
         [](QDialog* d) { PressKey(Control(d, IDC_USERNAME), Qt::Key_Return); }, IDOK, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dlg;
        // RunModal runs DoModal and applies the case's action to the dialog, reporting the result
        // and whether the dialog was shown.
        ModalRun run = RunModal([&] { return dlg.DoModal(); }, c.act);
        EXPECT_TRUE(run.shown);
        EXPECT_FALSE(run.forcedClose);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(dlg.okCalls, c.ok);
        EXPECT_EQ(dlg.cancelCalls, c.cancel);
        // A null m_hWnd shows the window has been detached once DoModal returns.
        EXPECT_EQ(dlg.m_hWnd, nullptr); // the window is gone after the loop
    }
}

// A dialog or message box closed while it has the focus gives it to its
// owner before its window goes, as closing a dialog activates its owner
// first: a window manager left to move the focus once the dialog has gone
// may fail to (GNOME Shell then aborts). Without a window manager, as here,
// the focus would fall back to the screen's root window.
TEST(DialogModal, TheFocusGoesToTheOwnerBeforeTheDialogOrBoxGoes) {
    // The focus is read from the X server, so the test is skipped when the application is not on
    // X.
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>() == nullptr)
        GTEST_SKIP() << "needs an X display";
    CWnd ownerWnd;
    auto* owner = new QLineEdit;
    // The plain line edit gets a CWnd so it can serve as the owner of the dialog and the message
    // box.
    ownerWnd.AttachWidget(owner);
    owner->resize(240, 120);
    owner->show();
    ASSERT_TRUE(FocusOn(owner));
    // winId gives the native X window, and this is the id the X focus must return to.
    const unsigned long ownerId = owner->winId();
    ASSERT_EQ(FocusAtHide::Now(), ownerId);

    {
        SCOPED_TRACE("dialog closed by its OK button");
        TestDialog dlg(IDD_CONNECT_SERVER, &ownerWnd);
        FocusAtHide watch;
        bool focused = false;
        RunModal([&] { return dlg.DoModal(); },
                 [&](QDialog* d) {
                     focused = FocusOn(Control(d, IDC_USERNAME));
                     // The filter is installed only after the focus has moved into the dialog. The
                     // recorded Hide is then the dialog's own.
                     d->installEventFilter(&watch);
                     Click(Control(d, IDOK));
                 });
        ASSERT_TRUE(focused);
        EXPECT_EQ(watch.focus, ownerId);
    }
    // The owner is given the focus again so the message box case starts from the same state.
    ASSERT_TRUE(FocusOn(owner));
    {
        SCOPED_TRACE("message box closed by its button");
        FocusAtHide watch;
        bool focused = false;
        // MessageBoxW blocks in its own loop, and this zero-delay timer fires inside it. It polls
        // up to 100 times for the box to become the visible modal widget.
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            for (int i = 0; i < 100 && (box == nullptr || !box->isVisible()); ++i) {
                ProcessEvents();
                box = QApplication::activeModalWidget();
            }
            // A failed ASSERT here returns only from the lambda. focused then stays false, and the
            // check after MessageBoxW reports it.
            ASSERT_NE(box, nullptr);
            QPushButton* ok = box->findChild<QPushButton*>();
            ASSERT_NE(ok, nullptr);
            focused = FocusOn(ok);
            box->installEventFilter(&watch);
            Click(ok);
        });
        MessageBoxW(ownerWnd.m_hWnd, u"text", u"caption", MB_OK);
        ASSERT_TRUE(focused);
        EXPECT_EQ(watch.focus, ownerId);
    }
}

TEST(DialogModal, EndedWhileInitialisingItIsNeverShown) {
    TestDialog dlg;
    dlg.init = [](TestDialog& d) {
        // Ending the dialog during initialisation returns IDOK from DoModal without ever showing
        // the window.
        d.EndDialog(IDOK);
        return TRUE;
    };
    ModalRun run = RunModal([&] { return dlg.DoModal(); }, [](QDialog*) {});
    EXPECT_EQ(run.result, IDOK);
    EXPECT_FALSE(run.shown);

    TestDialog missing(4242);
    // No template has this id, so DoModal fails with -1.
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(DialogModal, TheShowingIsJournaledWithTheClientSizeAndANeverShownDialogIsNot) {
    // Only text appended after this snapshot is examined, so journal lines written by earlier
    // tests do not count.
    std::string before = ReadFile(kJournalPath);
    TestDialog ended(IDD_ABOUTBOX);
    ended.init = [](TestDialog& d) {
        d.EndDialog(IDOK);
        return TRUE;
    };
    RunModal([&] { return ended.DoModal(); }, [](QDialog*) {});
    TestDialog dlg(IDD_CONFIG);
    QSize size;
    // The dialog's widget size is its client size, which is what the journal line is expected to
    // carry.
    RunModal([&] { return dlg.DoModal(); }, [&](QDialog* d) { size = d->size(); });
    std::string added = ReadFile(kJournalPath).substr(before.size());
    std::string line = "\tdialog\t参数配置\t" + std::to_string(size.width()) + "x" +
                       std::to_string(size.height()) + "\n";
    EXPECT_NE(added.find(line), std::string::npos) << added;
    // The first and the last dialog entries are the same, so the config dialog's line is the only
    // one added. The dialog that ended during initialisation journaled nothing.
    EXPECT_EQ(added.find("\tdialog\t"), added.rfind("\tdialog\t")) << added;
    EXPECT_EQ(added.find("关于松鸣"), std::string::npos) << added;
}

TEST(DialogGeometry, WholeWindowSizesReckonWithADialogFrameOfCaptionAndBorder) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_CONNECT_SERVER));
    QWidget* dialog = WidgetOf(dlg);
    // The extra width and height the whole window adds to the client area, for the caption and the
    // border.
    QSize frame = dialog->property("afx.dialogFrame").toSize();
    EXPECT_GE(frame.height(), 20); // a caption bar
    EXPECT_GE(frame.width(), 2);
    EXPECT_LT(frame.width(), frame.height());

    RECT client;
    dlg.GetClientRect(&client);
    // MoveWindow takes whole-window sizes, so the client area shrinks by the frame. A height of
    // client.bottom / 2 + 30 leaves that value less frame.height().
    dlg.MoveWindow(10, 20, client.right, client.bottom / 2 + 30);
    RECT now;
    dlg.GetClientRect(&now);
    EXPECT_EQ(now.right, client.right - frame.width());
    EXPECT_EQ(now.bottom, client.bottom / 2 + 30 - frame.height());
    // Equal minimum and maximum sizes keep the dialog fixed-size after the move.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()); // the user still cannot resize it
    POINT origin{0, 0};
    dlg.ClientToScreen(&origin);
    // The client origin is expected at exactly the position passed to MoveWindow.
    EXPECT_EQ(origin.x, 10);
    EXPECT_EQ(origin.y, 20);

    // Adding the frame back to the original client size restores that client size.
    dlg.SetWindowPos(nullptr, 0, 0, client.right + frame.width(), client.bottom + frame.height(),
                     SWP_NOMOVE | SWP_NOZORDER);
    dlg.GetClientRect(&now);
    EXPECT_EQ(now.right, client.right);
    EXPECT_EQ(now.bottom, client.bottom);
    origin = POINT{0, 0};
    dlg.ClientToScreen(&origin);
    EXPECT_EQ(origin.x, 10); // SWP_NOMOVE kept the place
    EXPECT_EQ(origin.y, 20);
}

TEST(AboutBox, ShowsTheIconAndTextsAndClosesWithOk) {
    CAboutDlg about;
    QString caption;
    bool hasIcon = false;
    QStringList texts;
    ModalRun run = RunModal([&] { return about.DoModal(); },
                            [&](QDialog* d) {
                                caption = d->windowTitle();
                                // Labels that carry a pixmap count as the icon, and all others
                                // contribute their text.
                                for (QLabel* label : d->findChildren<QLabel*>()) {
                                    if (!label->pixmap().isNull())
                                        hasIcon = true;
                                    else
                                        texts << label->text();
                                }
                                // Return presses the default OK button, so the loop ends with
                                // IDOK.
                                PressKey(d, Qt::Key_Return);
                            });
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(caption, QStringLiteral("关于松鸣"));
    EXPECT_TRUE(hasIcon);
    EXPECT_TRUE(texts.contains(QStringLiteral("协同松鸣 1.9 版")));
    EXPECT_TRUE(texts.contains(QStringLiteral("协同办公客户端提醒工具，提升办公效率！")));
}
