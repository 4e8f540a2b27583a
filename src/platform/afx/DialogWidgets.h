// Internal to the platform layer: the widgets that stand for the controls of
// a dialog template.
#pragma once

#include "win/Resources.h"

#include <QFont>
#include <QLineEdit>
#include <QWidget>

// The font a dialog template asks for: its own, or the platform's dialog
// font (one that shows Chinese) when it names none.
QFont AfxDialogFont(const AFX_DLGTEMPLATE& dialog);

// Dialog base units of a font: the average width of "A".."Z" "a".."z" and
// the font's height, in pixels. A dialog unit is a quarter of the first
// horizontally and an eighth of the second vertically.
struct AfxBaseUnits {
    int x;
    int y;
};
AfxBaseUnits AfxDialogBaseUnits(const QFont& font);
int AfxDluToPixelsX(int dlu, const AfxBaseUnits& units);
int AfxDluToPixelsY(int dlu, const AfxBaseUnits& units);

// Makes the widget of one template item as a child of the dialog widget,
// placed and sized from its dialog units, with its style and id recorded.
QWidget* AfxCreateDialogControl(QWidget* dialog, const AFX_DLGITEM& item,
                                const AfxBaseUnits& units);

// The template style of a control widget (0 when it has none).
DWORD AfxControlStyle(const QWidget* widget);

// The masking character of an edit box: 0 shows the text as typed.
void AfxSetEditPasswordChar(QLineEdit* edit, char16_t ch);
char16_t AfxEditPasswordChar(const QLineEdit* edit);
