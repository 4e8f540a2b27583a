// The portal view: the browser view that fills the main frame. Each time a
// page of the OA server has loaded it keeps the single-sign-on path of the OA
// portal found in the page, for the helper object to hand out.
#pragma once

#include "afx/Afx.h"

class CClientFormView : public CHtmlView {
    DECLARE_DYNCREATE(CClientFormView)

public:
    // Empty, or "/login/corvane_sso_login.jsp?" + the page text from
    // "DSESSIONID=" up to the first "&amp;" after it (at most
    // kMaxSessionText characters of it), as found in the last document of
    // the configured server (its scheme, host and port). Documents of other
    // sites leave it as it is.
    CString m_strSsoPath;
    static constexpr int kMaxSessionText = 4096;

    void OnInitialUpdate() override;
    void OnDocumentComplete(LPCWSTR lpszURL) override;

protected:
    DECLARE_MESSAGE_MAP()
};
