// Internal to the platform layer: the event filter that turns a widget's
// events into its window's messages, and widget text helpers.
#pragma once

#include "afx/Wnd.h"

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QWidget>

class CWndEventBridge : public QObject {
public:
    CWndEventBridge(CWnd* wnd, QObject* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CWnd* m_wnd;
};

// The text a window shows: the title of a top-level window, the caption of a
// button or label, the contents of an edit box, the chosen item of a list.
QString AfxWidgetText(QWidget* widget);
void AfxSetWidgetText(QWidget* widget, const QString& text);

inline QIcon* AfxIconFromHandle(HICON icon) { return reinterpret_cast<QIcon*>(icon); }
