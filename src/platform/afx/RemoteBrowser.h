// The web engine in a process of its own (pinewick-browser beside the
// executable), started while the view needs it: while its window is shown, a
// page loads or a reading window is open. Hidden and idle for a few seconds,
// it ends; the page is kept as markup and a picture, and shown again from
// them, without asking the server, when the window opens. The session's
// cookies are kept here in memory meanwhile and handed to the next process.
#pragma once

#include "afx/BrowserModule.h"

namespace platform::browser {

inline constexpr char kProcessFile[] = "pinewick-browser";

// Whether this display lets the engine's window be embedded from another
// process (X11).
bool RemoteEngineUsable();
// Makes the view's side of the engine in `container`; no process starts
// until one is needed.
Engine* CreateRemoteEngine(const Host& host, QWidget* container,
                           std::function<void(const Document&)> loaded);

} // namespace platform::browser
