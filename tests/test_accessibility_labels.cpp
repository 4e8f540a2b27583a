// The names screen readers read for a dialog's edit boxes and lists: the
// static text before the control in the template, as the accessible
// interface (what the accessibility bus serves) gives it.
#include "afx/DialogWidgets.h"
#include "win/Windows.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QComboBox>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>

namespace {

// Style bits for the static label, the bordered edit box and the drop-down list.
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT;
constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP;
constexpr DWORD kList = WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST;

// One control type, the item made before it (or none, so the control comes first) and the name the
// control must get.
struct Case {
    const char* what;
    std::optional<AFX_DLGITEM> before; // the item before the control, if any
    AFX_CTLCLASS control;
    const char16_t* name;
};

// Makes gtest name a failing case by its `what` text instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// A static text at 5,5, left of where the control goes at 50,5, with the IDC_STATIC id.
AFX_DLGITEM Label(const char16_t* text) {
    return {AFX_CTL_STATIC, text, IDC_STATIC, 5, 5, 40, 10, kLabel};
}

class LabelNameTest : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(LabelNameTest, TheControlIsNamedByTheLabelBeforeIt) {
    const Case& c = GetParam();
    auto dialog = std::make_unique<QWidget>();
    // The base units from the dialog's font convert template units to pixels for every control of
    // the case.
    const AfxBaseUnits units = AfxDialogBaseUnits(dialog->font());
    // Making the label first puts it before the control among the dialog's children, the order the
    // naming reads.
    if (c.before) {
        ASSERT_NE(AfxCreateDialogControl(dialog.get(), *c.before, units), nullptr);
    }
    // The control has empty text, so its name can come only from the item before it. Lists get the
    // drop-down style and edit boxes the bordered one.
    const AFX_DLGITEM item{c.control, u"", 1000, 50,
                           5,         60,  12,   c.control == AFX_CTL_COMBOBOX ? kList : kEdit};
    QWidget* control = AfxCreateDialogControl(dialog.get(), item, units);
    ASSERT_NE(control, nullptr);
    // Two items give the list a current selection to report as its value.
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->addItems({QStringLiteral("系统密码"), QStringLiteral("动态密码")});
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(accessible, nullptr);
    // Traced through the cases: "密  码" becomes "密码", "&Server:" becomes "Server", "端口(&P)："
    // becomes "端口", "Tom && Jerry" becomes "Tom & Jerry". With nothing before the control, or a
    // check box before it, the name is empty.
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(),
              QString::fromUtf16(c.name).toStdString());
    if (c.control == AFX_CTL_COMBOBOX) {
        // The selection is the list's value, not its name.
        EXPECT_EQ(accessible->role(), QAccessible::ComboBox);
        EXPECT_EQ(accessible->text(QAccessible::Value).toStdString(), "系统密码");
        EXPECT_EQ(accessible->childCount(), 1);
    }
}

// Each instance is named by its case's `what`.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelNameTest,
    ::testing::Values(
        Case{"Chinese", Label(u"用户名"), AFX_CTL_EDIT, u"用户名"},
        Case{"BlanksThatAlignChinese", Label(u"密  码"), AFX_CTL_EDIT, u"密码"},
        Case{"EnglishWordsKeepTheirBlank", Label(u"User name"), AFX_CTL_EDIT, u"User name"},
        Case{"MnemonicAndColon", Label(u"&Server:"), AFX_CTL_EDIT, u"Server"},
        Case{"ChineseMnemonicAndFullWidthColon", Label(u"端口(&P)："), AFX_CTL_EDIT, u"端口"},
        Case{"DoubledAmpersand", Label(u"Tom && Jerry"), AFX_CTL_EDIT, u"Tom & Jerry"},
        Case{"List", Label(u"验证方式"), AFX_CTL_COMBOBOX, u"验证方式"},
        Case{"NothingBefore", std::nullopt, AFX_CTL_EDIT, u""},
        Case{"ACheckBoxIsNoLabel",
             AFX_DLGITEM{AFX_CTL_BUTTON, u"记住密码", 1001, 5, 5, 40, 10,
                         WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
             AFX_CTL_EDIT, u""}),
    [](const auto& info) { return std::string(info.param.what); });
