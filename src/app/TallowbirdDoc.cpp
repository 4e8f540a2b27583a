#include "app/TallowbirdDoc.h"

IMPLEMENT_DYNCREATE(CTallowbirdDoc, CDocument)

// clang-format off
BEGIN_MESSAGE_MAP(CTallowbirdDoc, CDocument)
END_MESSAGE_MAP()
// clang-format on
