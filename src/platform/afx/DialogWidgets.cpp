#include "afx/DialogWidgets.h"

#include "afx/WndBridge.h"
#include "win/Icons.h"
#include "win/Native.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QValidator>

namespace {

const char* const kCtrlIdProperty = "afx.ctrlid";
const char* const kStyleProperty = "afx.style";
const char* const kPasswordStyleName = "afx.passwordchar";

// The preferred dialog font: it has the Chinese glyphs the program's texts
// need, at the size of the usual Windows dialog font on a 96 dpi screen.
const char* const kDialogFontFamily = "WenQuanYi Micro Hei";
const int kDialogFontPoints = 9;

// The style hint decides the character a password edit shows; the usual
// style draws a dot, the program's users are used to '*'.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(char16_t ch) : m_char(ch) { setObjectName(kPasswordStyleName); }
    char16_t passwordChar() const { return m_char; }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return m_char;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

private:
    char16_t m_char;
};

int iconNumber(LPCWSTR text) {
    // "#128" names icon 128.
    if (text == nullptr || text[0] != u'#')
        return 0;
    int n = 0;
    for (const char16_t* p = text + 1; *p >= u'0' && *p <= u'9'; ++p)
        n = n * 10 + (*p - u'0');
    return n;
}

QWidget* makeStatic(QWidget* dialog, const AFX_DLGITEM& item, const QRect& rect) {
    auto* label = new QLabel(dialog);
    if ((item.style & SS_TYPEMASK) == SS_ICON) {
        // An icon control takes the size of the icon, as on Windows.
        const int iconSize = 32;
        label->setGeometry(rect.x(), rect.y(), iconSize, iconSize);
        if (HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(iconNumber(item.text)))) {
            label->setPixmap(AfxIconFromHandle(icon)->pixmap(iconSize, iconSize));
            label->setProperty("afx.icon", QVariant::fromValue(reinterpret_cast<quintptr>(icon)));
        }
        return label;
    }
    label->setText(AfxQString(item.text));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Text wraps at word (or, in Chinese, character) boundaries when the
    // control has room for more than one line.
    label->setWordWrap(rect.height() >= 2 * QFontMetrics(dialog->font()).height());
    label->setGeometry(rect);
    return label;
}

// A number box takes digits only. (Plain code rather than a regular
// expression: the first one compiled would bring the expression compiler's
// pages into the process for good.)
class DigitsValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        for (QChar c : input)
            if (c < u'0' || c > u'9')
                return Invalid;
        return Acceptable;
    }
};

QWidget* makeEdit(QWidget* dialog, const AFX_DLGITEM& item, const QRect& rect) {
    auto* edit = new QLineEdit(AfxQString(item.text), dialog);
    if (item.style & ES_PASSWORD)
        AfxSetEditPasswordChar(edit, u'*');
    if (item.style & ES_NUMBER)
        edit->setValidator(new DigitsValidator(edit));
    if (!(item.style & WS_BORDER))
        edit->setFrame(false);
    edit->setGeometry(rect);
    return edit;
}

QWidget* makeCombo(QWidget* dialog, const AFX_DLGITEM&, const QRect& rect) {
    auto* combo = new QComboBox(dialog);
    combo->setEditable(false);
    // The template's height includes the dropped-down list; the closed box
    // is as tall as the style makes it.
    combo->setGeometry(rect.x(), rect.y(), rect.width(), combo->sizeHint().height());
    return combo;
}

QWidget* makeButton(QWidget* dialog, const AFX_DLGITEM& item, const QRect& rect) {
    QWidget* widget = nullptr;
    switch (item.style & BS_TYPEMASK) {
    case BS_AUTOCHECKBOX:
        widget = new QCheckBox(AfxQString(item.text), dialog);
        break;
    default: {
        auto* button = new QPushButton(AfxQString(item.text), dialog);
        button->setAutoDefault(true);
        button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        widget = button;
        break;
    }
    }
    widget->setGeometry(rect);
    return widget;
}

// What a label says, as a screen reader should read it out: without its
// mnemonic ("&U", "(&U)"), the colon that ends it, and the blanks that only
// line Chinese labels up ("密  码").
QString labelName(const QString& text) {
    auto isOpen = [](QChar c) { return c == u'(' || c == u'\uFF08'; };
    auto isClose = [](QChar c) { return c == u')' || c == u'\uFF09'; };
    QString bare; // "(&U)" goes
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isOpen(text[i]) && i + 3 < text.size() && text[i + 1] == u'&' && text[i + 2] != u'&' &&
            isClose(text[i + 3]))
            i += 3;
        else
            bare += text[i];
    }
    QString name; // "&U" is "U", "&&" is "&"
    for (qsizetype i = 0; i < bare.size(); ++i)
        name += bare[i] == u'&' && i + 1 < bare.size() && bare[i + 1] != u'\n' ? bare[++i] : bare[i];
    name = name.simplified();
    // A blank between two wide characters only lines the label up.
    QString joined;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!(name[i] == u' ' && i > 0 && i + 1 < name.size() && name[i - 1].unicode() > 0x7F &&
              name[i + 1].unicode() > 0x7F))
            joined += name[i];
    while (joined.endsWith(u':') || joined.endsWith(u'\uFF1A') || joined.endsWith(u' '))
        joined.chop(1);
    return joined;
}

// On Linux Qt names a drop-down list by its selection and leaves the label to
// a relation, so a screen reader that reads names says "系统密码" where the
// user needs "验证方式". A dialog's list is named by its label, as on Windows;
// the selection is its value.
class LabelledComboAccessible : public QAccessibleWidget {
public:
    explicit LabelledComboAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return combo()->currentText();
        if (t == QAccessible::Name && !widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
    // The drop-down list is the one child, as Qt's own interface has it.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == combo()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = combo()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction())
            return;
        if (combo()->view()->isVisible())
            combo()->hidePopup();
        else
            combo()->showPopup();
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* dialogAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QComboBox") && object->property(kCtrlIdProperty).isValid())
        return new LabelledComboAccessible(static_cast<QComboBox*>(object));
    return nullptr;
}

// An edit box or list is named by the static text right before it in the
// template (its label, the control before it in tab order), as Windows names
// controls for screen readers; the label's mnemonic moves the focus to it.
void nameByLabel(QWidget* dialog, QWidget* control) {
    if (!qobject_cast<QLineEdit*>(control) && !qobject_cast<QComboBox*>(control))
        return;
    QLabel* label = nullptr;
    const QObjectList& children = dialog->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (*it == control || !(*it)->isWidgetType())
            continue;
        label = qobject_cast<QLabel*>(*it);
        break;
    }
    if (label == nullptr || label->text().isEmpty())
        return;
    // Before the name: naming tells a listening screen reader, which asks
    // for the control's interface at once.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(dialogAccessible);
        return true;
    }();
    (void)factoryInstalled;
    label->setBuddy(control);
    control->setAccessibleName(labelName(label->text()));
}

} // namespace

QFont AfxDialogFont(const AFX_DLGTEMPLATE& dialog) {
    if (dialog.fontName != nullptr && dialog.fontName[0] != 0)
        return QFont(AfxQString(dialog.fontName),
                     dialog.pointSize > 0 ? dialog.pointSize : kDialogFontPoints);
    QFont font = QApplication::font();
    if (QFontDatabase::families().contains(QString::fromLatin1(kDialogFontFamily)))
        font = QFont(QString::fromLatin1(kDialogFontFamily));
    font.setPointSize(kDialogFontPoints);
    return font;
}

AfxBaseUnits AfxDialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return AfxBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int AfxDluToPixelsX(int dlu, const AfxBaseUnits& units) { return dlu * units.x / 4; }
int AfxDluToPixelsY(int dlu, const AfxBaseUnits& units) { return dlu * units.y / 8; }

QWidget* AfxCreateDialogControl(QWidget* dialog, const AFX_DLGITEM& item,
                                const AfxBaseUnits& units) {
    QRect rect(AfxDluToPixelsX(item.x, units), AfxDluToPixelsY(item.y, units),
               AfxDluToPixelsX(item.cx, units), AfxDluToPixelsY(item.cy, units));
    QWidget* widget = nullptr;
    switch (item.ctlClass) {
    case AFX_CTL_STATIC:
        widget = makeStatic(dialog, item, rect);
        break;
    case AFX_CTL_EDIT:
        widget = makeEdit(dialog, item, rect);
        break;
    case AFX_CTL_COMBOBOX:
        widget = makeCombo(dialog, item, rect);
        break;
    case AFX_CTL_BUTTON:
        widget = makeButton(dialog, item, rect);
        break;
    }
    if (widget == nullptr)
        return nullptr;
    widget->setProperty(kCtrlIdProperty, item.id);
    widget->setProperty(kStyleProperty, static_cast<qulonglong>(item.style));
    nameByLabel(dialog, widget);
    // Only tab stops are reached with the Tab key; a click still focuses.
    if (widget->focusPolicy() != Qt::NoFocus && !(item.style & WS_TABSTOP))
        widget->setFocusPolicy(Qt::ClickFocus);
    widget->setEnabled(!(item.style & WS_DISABLED));
    if (!(item.style & WS_VISIBLE))
        widget->hide();
    return widget;
}

DWORD AfxControlStyle(const QWidget* widget) {
    QVariant v = widget->property(kStyleProperty);
    return v.isValid() ? static_cast<DWORD>(v.toULongLong()) : 0;
}

void AfxSetEditPasswordChar(QLineEdit* edit, char16_t ch) {
    if (ch == 0) {
        edit->setEchoMode(QLineEdit::Normal);
        return;
    }
    auto* current = dynamic_cast<PasswordCharStyle*>(edit->style());
    if (current == nullptr || current->passwordChar() != ch) {
        auto* style = new PasswordCharStyle(ch);
        style->setParent(edit);
        edit->setStyle(style);
        delete current;
    }
    edit->setEchoMode(QLineEdit::Password);
}

char16_t AfxEditPasswordChar(const QLineEdit* edit) {
    if (edit->echoMode() == QLineEdit::Normal)
        return 0;
    return static_cast<char16_t>(
        edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit));
}
