// A notification-area host for end-to-end tests: trayer on the test's X
// display, the icons docked in its panel, what they look like on screen, and
// the mouse and menu helpers that reach them (xdotool, xwininfo, ImageMagick).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pinewick::test {

// An X window and where it stands on the screen.
struct ScreenWindow {
    std::string id; // as xwininfo writes it, e.g. 0x40000d
    int x = 0, y = 0, width = 0, height = 0;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

// Mean colour of a screen area, 0..255 a channel.
struct Color {
    int red = 0, green = 0, blue = 0;
};

class TrayHost {
public:
    // Starts trayer along the bottom edge and waits until its panel is on
    // screen and it serves as the screen's tray. Check ok() before use.
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    bool ok() const { return m_pid > 0 && !m_panel.empty(); }
    const std::string& error() const { return m_error; }
    pid_t pid() const { return m_pid; }
    // The panel window that holds the docked icons.
    const std::string& panel() const { return m_panel; }

    // Ends trayer (as a panel that quits or crashes) and waits for it.
    void stop();

    // The mapped icon windows of the WM_CLASS class docked in the panel now.
    std::vector<ScreenWindow> icons(const std::string& windowClass = "Pinewick") const;
    // Waits until exactly one such icon is docked; returns it.
    std::optional<ScreenWindow>
    waitForIcon(const std::string& windowClass = "Pinewick",
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    std::string m_logPath;
    std::string m_error;
    std::string m_panel;
    pid_t m_pid = -1;
};

// Moves the pointer to the point and clicks the button `count` times (80 ms
// apart, a double click for count 2).
void ClickOnScreen(int x, int y, int button = 1, int count = 1);
// The mean colour of the screen's area under the window, read from a
// screenshot of the whole screen (what the user sees there).
std::optional<Color> MeanColor(const ScreenWindow& area);
// Waits for a drop-down menu of a menu bar of the WM_CLASS class to be on
// screen.
bool WaitForDropDownMenu(const std::string& windowClass = "pinewick",
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Opens the first menu of the window's menu bar (Alt+F: 助手) and chooses the
// item whose access key is `key` ("x": 退出).
bool ChooseInTheFirstMenu(const std::string& windowTitle, const std::string& key);

} // namespace pinewick::test
