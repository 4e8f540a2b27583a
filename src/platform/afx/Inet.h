// The framework's internet classes and the WinINet numbers they use. The
// classes block on the calling thread; each failure of the network (name
// resolution, connection, sending, transfer) throws CInternetException*.
#pragma once

#include "afx/HttpConnection.h"
#include "afx/HttpFile.h"
#include "afx/InternetException.h"
#include "afx/InternetSession.h"
#include "afx/ParseUrl.h"
