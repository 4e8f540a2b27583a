// Internal to the platform layer: how its handles map onto Qt objects.
#pragma once

#include "win/WinTypes.h"

#include <QString>
#include <QWidget>

inline QWidget* AfxWidgetFromHandle(HWND hwnd) { return reinterpret_cast<QWidget*>(hwnd); }
inline HWND AfxHandleFromWidget(QWidget* widget) { return reinterpret_cast<HWND>(widget); }
inline QString AfxQString(LPCWSTR s) { return s ? QString::fromUtf16(s) : QString(); }
inline std::u16string AfxU16(const QString& s) { return s.toStdU16String(); }
