/*
 * Lets a CStatic show an icon by painting it as a pixmap on its QLabel, and keeps the raw HICON
 * value as a widget property so that GetIcon can read it back.
 */
#include "afx/Static.h"

#include "afx/WndBridge.h"
#include "win/Native.h"

#include <QLabel>

namespace {
const char* const kIconProperty = "afx.icon";
}

HICON CStatic::SetIcon(HICON icon) {
    auto* label = m_hWnd ? qobject_cast<QLabel*>(AfxWidgetFromHandle(m_hWnd)) : nullptr;
    if (label == nullptr)
        return nullptr;
    HICON previous = GetIcon();
    label->setProperty(kIconProperty, QVariant::fromValue(reinterpret_cast<quintptr>(icon)));
    // The pixmap is taken at the label's current size, so a later resize does not rescale it.
    if (icon != nullptr)
        label->setPixmap(AfxIconFromHandle(icon)->pixmap(label->size()));
    else
        label->clear();
    return previous;
}

HICON CStatic::GetIcon() const {
    if (m_hWnd == nullptr)
        return nullptr;
    QVariant v = AfxWidgetFromHandle(m_hWnd)->property(kIconProperty);
    return v.isValid() ? reinterpret_cast<HICON>(v.value<quintptr>()) : nullptr;
}
