// Real desktop components for end-to-end tests (panels, notification
// daemons, window managers): starting them beside the client, and reading
// the screen they draw on (xdotool, ImageMagick).
#pragma once

#include "support/TrayHost.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pinewick::test {

// A program of the desktop started with a few more environment variables,
// its output in a log file; ended (SIGTERM) when the object goes.
class DesktopProcess {
public:
    DesktopProcess(std::vector<std::string> argv, const std::map<std::string, std::string>& env,
                   const std::string& log);
    ~DesktopProcess();
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

private:
    pid_t m_pid = -1;
};

// Polls until done() or the time is up; whether done() came true.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
// The name has an owner on the session bus.
bool SessionNameHasOwner(const std::string& name);
// The visible top-level windows now, by id, and where one stands.
std::set<std::string> VisibleWindows();
std::optional<ScreenWindow> WindowGeometry(const std::string& id);
// The client's icon (a green bell while logged in) in an area of the screen:
// the middle of its green pixels, if there are enough of them.
std::optional<std::pair<int, int>> FindClientIcon(int x, int y, int width, int height);
// The same in a picture file (a PNG), in its own coordinates.
std::optional<std::pair<int, int>> FindIconInPicture(const std::string& file);
// Most of a picture file is a deep blue (the headless GNOME Shell's desktop
// background).
bool MostlyBlue(const std::string& file);

} // namespace pinewick::test
