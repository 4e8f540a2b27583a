// What the engine's own process (BrowserChild.cpp) needs of the engine beyond
// the view's interface.
#pragma once

#include "afx/BrowserModule.h"

#include <functional>

class QWebEngineProfile;

namespace platform::browser {

Engine* CreateEngine(const Host& host, QWidget* container,
                     std::function<void(const Document&)> loaded);
// The profile every view and reading window shares (its cookies are the
// session's).
QWebEngineProfile* SharedProfile();
// Hears how many reading windows are open whenever one opens or closes.
void WatchReadingWindows(std::function<void(int count)> listener);

} // namespace platform::browser
