// The portal view: the browser view that fills the main frame. Each time a
// page has loaded it keeps the single-sign-on path of the OA portal found in
// the page, for the helper object to hand out.
#pragma once

#include "afx/Afx.h"

class CClientFormView : public CHtmlView {
    DECLARE_DYNCREATE(CClientFormView)

public:
    // Empty, or "/login/corvane_sso_login.jsp?" + the page text from
    // "DSESSIONID=" up to the first "&amp;" after it.
    CString m_strSsoPath;

    void OnInitialUpdate() override;
    void OnDocumentComplete(LPCWSTR lpszURL) override;

protected:
    DECLARE_MESSAGE_MAP()
};
