// CWinApp: the application object. The platform's main() creates the event
// loop, then calls InitInstance, runs the loop and calls ExitInstance.
#pragma once

#include "afx/CmdTarget.h"
#include "afx/CommandLineInfo.h"
#include "afx/String.h"

#include <vector>

class CWnd;
class CDocTemplate;

class CWinThread : public CCmdTarget {
public:
    CWnd* m_pMainWnd = nullptr;
    virtual CWnd* GetMainWnd() { return m_pMainWnd; }
};

class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitApplication() { return TRUE; }
    virtual BOOL InitInstance() { return TRUE; }
    // Returns the process exit code: the code the message loop ended with.
    virtual int ExitInstance();
    virtual int Run();

    void SetRegistryKey(LPCWSTR registryKey);
    void LoadStdProfileSettings(UINT maxMRU = 4);
    void AddDocTemplate(CDocTemplate* docTemplate);
    void ParseCommandLine(CCommandLineInfo& info);
    BOOL ProcessShellCommand(CCommandLineInfo& info);
    HICON LoadIcon(UINT id) const;
    void OnFileNew();
    void OnAppExit();

    LPCWSTR m_pszAppName = nullptr;
    LPCWSTR m_pszRegistryKey = nullptr;
    LPCWSTR m_pszProfileName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    UINT m_nMaxMRU = 0;

    // Set by the platform's main(): the command line, argv[0] first.
    std::vector<CString> m_arguments;
    int m_nExitCode = 0;

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::vector<CDocTemplate*> m_templates;
    CString m_strAppName, m_strRegistryKey;
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();
LPCWSTR AfxGetAppName();
void AfxEnableControlContainer();
// The web engine's settings for this program (software rendering, no GPU
// process, fewer helper processes); before the application object exists.
void AfxConfigureWebEngine();
// The desktop session is ending: its session manager asked the program to
// save (and will end it next).
bool AfxSessionEnding();
// Runs the application object: what main() does.
int AfxWinMain(int argc, char** argv);
