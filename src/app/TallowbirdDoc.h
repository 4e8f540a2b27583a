// The document of the program's single-document frame. It holds no data: the
// frame and its browser view are what the program shows.
#pragma once

#include "afx/Afx.h"

class CTallowbirdDoc : public CDocument {
    DECLARE_DYNCREATE(CTallowbirdDoc)

protected:
    DECLARE_MESSAGE_MAP()
};
