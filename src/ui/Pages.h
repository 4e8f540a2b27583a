// The folder of the executable, where the local pages and config.ini lie.
#pragma once

#include "afx/Afx.h"

// The executable's full path without its last component, no trailing "/"
// (the folder of /opt/pinewick/pinewick is /opt/pinewick; of /pinewick, "/").
CString GetModuleDirectory();
