/*
 * Gives CException its runtime class, with CObject as the base.
 */
#include "afx/Exception.h"

IMPLEMENT_DYNAMIC(CException, CObject)
