// The portal view: the browser view that fills the main frame.
#pragma once

#include "afx/Afx.h"

class CClientFormView : public CHtmlView {
    DECLARE_DYNCREATE(CClientFormView)

public:
    CString m_strSsoPath;

protected:
    DECLARE_MESSAGE_MAP()
};
