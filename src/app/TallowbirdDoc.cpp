#include "app/TallowbirdDoc.h"

IMPLEMENT_DYNCREATE(CTallowbirdDoc, CDocument)

BEGIN_MESSAGE_MAP(CTallowbirdDoc, CDocument)
END_MESSAGE_MAP()
