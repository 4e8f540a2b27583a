/*
 * Applies one argument to the standard switches: a plain argument is the file to open, and a flag
 * chooses the shell command or hides the splash.
 */
#include "afx/CommandLineInfo.h"

#include "win/Windows.h"

void CCommandLineInfo::ParseParam(LPCWSTR param, BOOL flag, BOOL) {
    // Only the first plain argument becomes the file name; it turns the default FileNew into
    // FileOpen but leaves any other command alone.
    if (!flag) {
        if (m_strFileName.IsEmpty())
            m_strFileName = param;
        if (m_nShellCommand == FileNew)
            m_nShellCommand = FileOpen;
        return;
    }
    if (StrCmpIW(param, u"Embedding") == 0) {
        m_bRunEmbedded = TRUE;
        m_bShowSplash = FALSE;
        m_nShellCommand = FileNothing;
    } else if (StrCmpIW(param, u"Automation") == 0) {
        m_bRunAutomated = TRUE;
        m_bShowSplash = FALSE;
        m_nShellCommand = FileNothing;
    } else if (StrCmpIW(param, u"Register") == 0 || StrCmpIW(param, u"Regserver") == 0) {
        m_nShellCommand = AppRegister;
    } else if (StrCmpIW(param, u"Unregister") == 0 || StrCmpIW(param, u"Unregserver") == 0) {
        m_nShellCommand = AppUnregister;
    } else if (StrCmpIW(param, u"nologo") == 0) {
        m_bShowSplash = FALSE;
    }
}
