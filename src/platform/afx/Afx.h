// The framework, all of it: what the program's sources include.
#pragma once

#include "win/Windows.h"

#include "afx/AfxRes.h"
#include "afx/CmdTarget.h"
#include "afx/CommandLineInfo.h"
#include "afx/DocTemplate.h"
#include "afx/Document.h"
#include "afx/FrameWnd.h"
#include "afx/HtmlView.h"
#include "afx/Icons.h"
#include "afx/Object.h"
#include "afx/Resources.h"
#include "afx/String.h"
#include "afx/View.h"
#include "afx/WinApp.h"
#include "afx/Wnd.h"
