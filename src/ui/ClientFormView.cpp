#include "ui/ClientFormView.h"

IMPLEMENT_DYNCREATE(CClientFormView, CHtmlView)

// clang-format off
BEGIN_MESSAGE_MAP(CClientFormView, CHtmlView)
END_MESSAGE_MAP()
// clang-format on
