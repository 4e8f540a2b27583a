#include "afx/DialogWidgets.h"

#include "afx/WndBridge.h"
#include "win/Icons.h"
#include "win/Native.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpressionValidator>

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

QWidget* makeEdit(QWidget* dialog, const AFX_DLGITEM& item, const QRect& rect) {
    auto* edit = new QLineEdit(AfxQString(item.text), dialog);
    if (item.style & ES_PASSWORD)
        AfxSetEditPasswordChar(edit, u'*');
    if (item.style & ES_NUMBER)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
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
