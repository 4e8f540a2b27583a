// The language libraries beside the built executable (0x0409.so English,
// 0x0404.so Traditional Chinese): each carries every string, dialog and menu
// of the built-in table under the same numbers and structure, translated; the
// user's locale picks one through the program's own lookup (and its links);
// and every text of every dialog fits its control in the dialog font.
#include "afx/Afx.h"
#include "res/resource.h"
#include "support/ClientProcess.h"
#include "support/DialogDriver.h"
#include "win/Resources.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace pinewick::test;

namespace {

QString Q(LPCWSTR text) { return text ? QString::fromStdU16String(text) : QString(); }

struct Library {
    const char* file;
    // Texts rightly left as the built-in table has them.
    std::set<std::u16string> sameAsBuiltIn;
};

const Library kEnglish{
    "0x0409.so",
    {
        // the document template's internal names, the product name
        u"Tallowbird\n\nTallow\n\n\nTallowbird.Document\nTallow Document", u"Pinewick",
        // the built-in table has these in English already
        u"Please enter an integer.", u"Please enter an integer between %1 and %2.",
        u"#128", // the About box's icon
    }};
const Library kTraditional{"0x0404.so",
                           {
                               u"Tallowbird\n\nTallow\n\n\nTallowbird.Document\nTallow Document",
                               u"Pinewick", u"#128",
                               // written alike in both scripts
                               u"取消",     // Cancel
                               u"助手(&F)", // the main menu's "assistant"
                           }};

void PrintTo(const Library& library, std::ostream* os) { *os << library.file; }

// Opens a library of the build's bin folder (not as the program's resources).
const AFX_RESOURCE_MODULE* Tables(const Library& library) {
    // Kept open for the whole run, as the program keeps its library.
    static auto* opened = new std::map<std::string, HMODULE>;
    HMODULE& module = (*opened)[library.file];
    if (module == nullptr)
        module = LoadLibraryW(AfxFromUtf8(BuiltBinDir() + "/" + library.file));
    return AfxResourceTablesOf(module);
}

// The placeholders of a text, in order: %1, %2, %s, %d.
QStringList Placeholders(const QString& text) {
    QStringList found;
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]+|%[sd]"));
    for (const auto& m : placeholder.globalMatch(text))
        found << m.captured();
    found.sort();
    return found;
}

bool HasHan(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

// Characters of the built-in Simplified texts whose Traditional form differs.
const QString kSimplifiedOnly =
    QStringLiteral("协鸣运败录误码务问态码键项删灯为时击钟数间声记动启关设检户浏览帮访环应径说"
                   "请确认连网络异该尽过们这开单级");

class LibraryTest : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override {
        tables = Tables(GetParam());
        ASSERT_NE(tables, nullptr) << BuiltBinDir() << "/" << GetParam().file;
    }
    // A translated text: not the Simplified one unless listed, in the
    // library's own script.
    void ExpectTranslated(LPCWSTR translated, LPCWSTR builtIn) {
        ASSERT_NE(translated, nullptr);
        QString text = Q(translated);
        SCOPED_TRACE(text.toStdString());
        if (!GetParam().sameAsBuiltIn.count(builtIn)) {
            EXPECT_NE(std::u16string(translated), std::u16string(builtIn));
        }
        EXPECT_EQ(Placeholders(text), Placeholders(Q(builtIn)));
        if (GetParam().file == std::string(kEnglish.file)) {
            EXPECT_FALSE(HasHan(text));
        } else {
            for (QChar c : text)
                EXPECT_FALSE(kSimplifiedOnly.contains(c)) << QString(c).toStdString();
        }
    }
    void ExpectSameMenu(const AFX_MENUITEM* items, int count, const AFX_MENUITEM* builtIn,
                        int builtInCount) {
        ASSERT_EQ(count, builtInCount);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(items[i].id, builtIn[i].id);
            EXPECT_EQ(items[i].flags, builtIn[i].flags);
            if (builtIn[i].flags & MF_SEPARATOR) {
                EXPECT_EQ(items[i].text, nullptr);
                continue;
            }
            ExpectTranslated(items[i].text, builtIn[i].text);
            if (builtIn[i].flags & MF_POPUP)
                ExpectSameMenu(items[i].popup, items[i].popupCount, builtIn[i].popup,
                               builtIn[i].popupCount);
        }
    }
    const AFX_RESOURCE_MODULE* tables = nullptr;
    const AFX_RESOURCE_MODULE& builtIn = AfxExeResourceModule();
};

template <typename T> const T* FindById(const T* items, int count, UINT id) {
    for (int i = 0; i < count; ++i)
        if (items[i].id == id)
            return &items[i];
    return nullptr;
}

TEST_P(LibraryTest, EveryStringIsTranslatedWithTheSamePlaceholders) {
    EXPECT_EQ(tables->stringCount, builtIn.stringCount);
    for (int i = 0; i < builtIn.stringCount; ++i) {
        const AFX_STRING_ENTRY& own = builtIn.strings[i];
        SCOPED_TRACE(own.id);
        const AFX_STRING_ENTRY* entry = FindById(tables->strings, tables->stringCount, own.id);
        ASSERT_NE(entry, nullptr);
        ExpectTranslated(entry->text, own.text);
    }
}

TEST_P(LibraryTest, EveryDialogHasTheSameControlsInTheSameOrder) {
    EXPECT_EQ(tables->dialogCount, builtIn.dialogCount);
    for (int d = 0; d < builtIn.dialogCount; ++d) {
        const AFX_DLGTEMPLATE& own = builtIn.dialogs[d];
        SCOPED_TRACE(own.id);
        const AFX_DLGTEMPLATE* dialog = FindById(tables->dialogs, tables->dialogCount, own.id);
        ASSERT_NE(dialog, nullptr);
        ExpectTranslated(dialog->caption, own.caption);
        EXPECT_EQ(dialog->style, own.style);
        EXPECT_EQ(dialog->pointSize, own.pointSize);
        EXPECT_EQ(dialog->cy, own.cy); // the login dialog folds at half its height
        ASSERT_EQ(dialog->itemCount, own.itemCount);
        for (int i = 0; i < own.itemCount; ++i) {
            const AFX_DLGITEM &item = dialog->items[i], &builtInItem = own.items[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(item.ctlClass, builtInItem.ctlClass);
            EXPECT_EQ(item.id, builtInItem.id);
            EXPECT_EQ(item.style, builtInItem.style);
            EXPECT_EQ(item.y, builtInItem.y);
            EXPECT_EQ(item.cy, builtInItem.cy);
            if (*builtInItem.text != 0)
                ExpectTranslated(item.text, builtInItem.text);
            else
                EXPECT_EQ(std::u16string(item.text), u"");
        }
    }
}

TEST_P(LibraryTest, EveryMenuHasTheSameCommands) {
    EXPECT_EQ(tables->menuCount, builtIn.menuCount);
    for (int m = 0; m < builtIn.menuCount; ++m) {
        const AFX_MENUTEMPLATE& own = builtIn.menus[m];
        SCOPED_TRACE(own.id);
        const AFX_MENUTEMPLATE* menu = FindById(tables->menus, tables->menuCount, own.id);
        ASSERT_NE(menu, nullptr);
        ExpectSameMenu(menu->items, menu->itemCount, own.items, own.itemCount);
    }
}

// A plain dialog on a template of the current resource module.
class PlainDialog : public CDialog {
public:
    explicit PlainDialog(UINT id) : CDialog(id) {}
};

// Every static text, check box and button is wide enough for its text in the
// dialog's font, as the real widgets draw it; no control overlaps another or
// runs past the dialog's edge.
void ExpectDialogsFit() {
    for (UINT id : {IDD_ABOUTBOX, IDD_CONNECT_SERVER, IDD_CONFIG}) {
        SCOPED_TRACE(id);
        PlainDialog dlg(id);
        ASSERT_TRUE(dlg.Create(id));
        auto* dialog = reinterpret_cast<QWidget*>(dlg.m_hWnd);
        QFontMetrics fm(dialog->font());
        std::vector<QWidget*> controls;
        for (QObject* child : dialog->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && w->property("afx.ctrlid").isValid())
                controls.push_back(w);
        for (size_t i = 0; i < controls.size(); ++i) {
            QWidget* w = controls[i];
            QRect r = w->geometry();
            SCOPED_TRACE(w->metaObject()->className());
            EXPECT_TRUE(dialog->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width();
            for (size_t j = i + 1; j < controls.size(); ++j)
                if (!qobject_cast<QComboBox*>(w) && !qobject_cast<QComboBox*>(controls[j])) {
                    EXPECT_FALSE(r.intersects(controls[j]->geometry())) << i << " and " << j;
                }
            int need = 0;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
                text = label->text();
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(r.width()), r.height())
                        << text.toStdString() << " wraps to more lines than it has room for";
                    continue;
                }
                need = label->sizeHint().width();
            } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
                text = box->text();
                need = box->sizeHint().width();
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                // The text with the button's margins and frame (the style's
                // own minimum width of a button aside).
                text = button->text();
                QStyle* style = button->style();
                need = fm.horizontalAdvance(QString(text).remove(QLatin1Char('&'))) +
                       style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                       2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            } else {
                continue;
            }
            EXPECT_LE(need, r.width())
                << text.toStdString() << " needs " << need << " px, has " << r.width();
        }
        dlg.DestroyWindow();
    }
}

TEST_P(LibraryTest, EveryDialogTextFitsItsControl) {
    HMODULE library = LoadLibraryW(AfxFromUtf8(BuiltBinDir() + "/" + GetParam().file));
    ASSERT_NE(library, nullptr);
    AfxSetResourceHandle(library);
    ExpectDialogsFit();
    AfxSetResourceHandle(AfxGetInstanceHandle());
    FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(Languages, LibraryTest, ::testing::Values(kEnglish, kTraditional),
                         [](const auto& info) {
                             return info.param.file == std::string(kEnglish.file) ? "English"
                                                                                  : "Traditional";
                         });

// The built-in (Simplified Chinese) dialogs fit as well.
TEST(BuiltInTexts, EveryDialogTextFitsItsControl) {
    AfxSetResourceHandle(AfxGetInstanceHandle());
    ExpectDialogsFit();
}

// All texts of a table: strings, dialog captions and controls, menus.
void CollectTexts(const AFX_MENUITEM* items, int count, std::vector<QString>& texts) {
    for (int i = 0; i < count; ++i) {
        texts.push_back(Q(items[i].text));
        if (items[i].flags & MF_POPUP)
            CollectTexts(items[i].popup, items[i].popupCount, texts);
    }
}
std::vector<QString> AllTexts(const AFX_RESOURCE_MODULE& tables) {
    std::vector<QString> texts;
    for (int i = 0; i < tables.stringCount; ++i)
        texts.push_back(Q(tables.strings[i].text));
    for (int i = 0; i < tables.dialogCount; ++i) {
        texts.push_back(Q(tables.dialogs[i].caption));
        for (int j = 0; j < tables.dialogs[i].itemCount; ++j)
            texts.push_back(Q(tables.dialogs[i].items[j].text));
    }
    for (int i = 0; i < tables.menuCount; ++i)
        CollectTexts(tables.menus[i].items, tables.menus[i].itemCount, texts);
    return texts;
}

// No text speaks of another system's parts: the program starts with the
// desktop and keeps its settings in files here.
TEST(AllTexts, NameNothingOfAnotherSystem) {
    const std::vector<std::pair<std::string, const AFX_RESOURCE_MODULE*>> tables = {
        {"built-in", &AfxExeResourceModule()},
        {kEnglish.file, Tables(kEnglish)},
        {kTraditional.file, Tables(kTraditional)}};
    for (const auto& [name, table] : tables) {
        ASSERT_NE(table, nullptr) << name;
        for (const QString& text : AllTexts(*table))
            for (const char* word : {"Windows", "Vista", "Internet Explorer", "registry", "注册表",
                                     "登錄", "管理员", "系統管理員"})
                EXPECT_FALSE(text.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
                    << name << ": " << text.toStdString();
    }
}

// The user's locale, as the program reads it.
class LocaleEnvironment {
public:
    explicit LocaleEnvironment(const char* lang) {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        setenv("LANG", lang, 1);
    }
    ~LocaleEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i)
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::optional<std::string>> m_saved;
};

struct LocaleCase {
    const char* lang;
    const char16_t* loggedIn; // IDS_LOGGED_IN as the program then shows it
    const char16_t* auth;     // IDS_AUTH_DYNAMIC
    bool library;             // a library was found for the language
};

class LocaleTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleTest, TheProgramsLookupFindsTheLanguageOrKeepsTheBuiltInTexts) {
    const LocaleCase& c = GetParam();
    LocaleEnvironment locale(c.lang);
    // The program's own lookup: the language id's file beside the executable.
    CString file;
    file.Format(u"%s/0x%04x.so", static_cast<LPCWSTR>(AfxFromUtf8(BuiltBinDir())),
                static_cast<unsigned>(GetUserDefaultLangID()));
    HINSTANCE library = LoadLibraryW(file);
    EXPECT_EQ(library != nullptr, c.library) << AfxToUtf8(static_cast<LPCWSTR>(file));
    if (library != nullptr)
        AfxSetResourceHandle(library);
    CString loggedIn, auth;
    loggedIn.LoadString(IDS_LOGGED_IN);
    auth.LoadString(IDS_AUTH_DYNAMIC);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(loggedIn)), c.loggedIn);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(auth)), c.auth);
    AfxSetResourceHandle(AfxGetInstanceHandle());
    if (library != nullptr)
        FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, LocaleTest,
    ::testing::Values(LocaleCase{"en_US.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"en_GB.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"en_AU.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"en_CA.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"en_NZ.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"en_IE.UTF-8", u"Logged in", u"One-time password", true},
                      LocaleCase{"C", u"Logged in", u"One-time password", true},
                      LocaleCase{"zh_TW.UTF-8", u"已登入", u"動態密碼", true},
                      LocaleCase{"zh_HK.UTF-8", u"已登入", u"動態密碼", true},
                      LocaleCase{"zh_MO.UTF-8", u"已登入", u"動態密碼", true},
                      LocaleCase{"zh_CN.UTF-8", u"已登录", u"动态密码", false},
                      LocaleCase{"zh_SG.UTF-8", u"已登录", u"动态密码", false},
                      LocaleCase{"de_DE.UTF-8", u"已登录", u"动态密码", false}));

} // namespace
