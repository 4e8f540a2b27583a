// Saves config.ini the way a user does, over and over, until it is killed:
// the program's login dialog and then its settings dialog, each opened,
// filled in through its real widgets and closed with OK, which saves. Even
// rounds give one set of answers, odd rounds the other; every answer is set
// outright (not toggled), so what a save writes depends only on the round.
//
//   dialog_saver <config.ini>            save until killed; prints "saving"
//                                        once the first dialog is on screen
//   dialog_saver <config.ini> <rounds>   that many rounds, then copies
//                                        config.ini after every save to
//                                        <config.ini>.<n> (the versions a
//                                        save can leave)
#include "app/AppState.h"
#include "app/TallowbirdApp.h"
#include "config/Settings.h"
#include "protocol/MessageCheck.h"
#include "res/resource.h"
#include "support/DialogDriver.h"
#include "ui/ConfigDlg.h"
#include "ui/ConnectServerDlg.h"
#include "win/Windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace pinewick::test;

namespace {

void SetBox(QDialog* d, int id, bool ticked) {
    auto* box = ControlAs<QCheckBox>(d, id);
    if (box->isChecked() != ticked)
        ClickAt(box, QPoint(6, box->height() / 2));
}

void SetText(QDialog* d, int id, const QString& text) { Retype(Control(d, id), text); }

bool g_announced = false;
void Announce() {
    if (!g_announced) {
        std::puts("saving");
        std::fflush(stdout);
        g_announced = true;
    }
}

bool LoginRound(bool odd) {
    CConnectServerDlg dlg(g_appState.userName, g_appState.password, g_appState.keepPassword,
                          g_appState.autoLogin, g_appState.server, g_appState.port,
                          g_appState.context, g_appState.authMode, nullptr);
    ModalRun run = RunModal([&] { return dlg.DoModal(); }, [&](QDialog* d) {
        Announce();
        SetText(d, IDC_USERNAME, odd ? QStringLiteral("张三") : QStringLiteral("user01"));
        SetText(d, IDC_PASSWORD, odd ? QStringLiteral("pässwort") : QStringLiteral("secret"));
        SetText(d, IDC_SERVER, odd ? QStringLiteral("oa.example.com") : QStringLiteral("10.0.0.5"));
        SetText(d, IDC_PORT, odd ? QStringLiteral("80") : QStringLiteral("7890"));
        SetBox(d, IDC_AUTO_LOGIN, false);
        SetBox(d, IDC_KEEP_PASSWORD, !odd);
        SetBox(d, IDC_AUTO_LOGIN, !odd);
        Click(Control(d, IDOK));
    });
    return run.result == IDOK;
}

bool SettingsRound(bool odd) {
    CConfigDlg dlg(nullptr);
    ModalRun run = RunModal([&] { return dlg.DoModal(); }, [&](QDialog* d) {
        SetText(d, IDC_INTERVAL, odd ? QStringLiteral("10") : QStringLiteral("3"));
        SetBox(d, IDC_QUIT_ON_CLOSE, odd);
        SetBox(d, IDC_SOUND, !odd);
        Click(Control(d, IDOK));
    });
    return run.result == IDOK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    const std::string path = argv[1];
    const long rounds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : -1;
    theApp.m_bConfigExisted = TRUE;
    theApp.m_iniFile.SetCodePage(CP_UTF8);
    if (!theApp.m_iniFile.Load(AfxFromUtf8(path)))
        return 3;
    LoadAppSettings(theApp.m_iniFile, theApp.m_crypt, g_appState);

    int saves = 0;
    auto keep = [&] {
        if (rounds >= 0)
            std::filesystem::copy_file(path, path + "." + std::to_string(saves++),
                                       std::filesystem::copy_options::overwrite_existing);
    };
    for (long round = 0; rounds < 0 || round < rounds; ++round) {
        const bool odd = round % 2 != 0;
        if (!LoginRound(odd))
            return 4;
        keep();
        if (!SettingsRound(odd))
            return 5;
        keep();
    }
    return 0;
}
