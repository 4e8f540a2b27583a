#include "ui/ClientFormView.h"

IMPLEMENT_DYNCREATE(CClientFormView, CHtmlView)

BEGIN_MESSAGE_MAP(CClientFormView, CHtmlView)
END_MESSAGE_MAP()
