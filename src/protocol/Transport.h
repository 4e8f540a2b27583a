// What every exchange with the OA server shares: its base address, the
// header block of the form posts, and the reading of answer lines.
#pragma once

#include "afx/Inet.h"
#include "afx/String.h"

// Two header lines, each ended by CR LF, no space after the colons; sent
// with the login post and the checkInfo post.
extern const WCHAR g_szRequestHeaders[];

// The user agent of the URL fetches (newMessage, logout).
extern const WCHAR g_szFetchAgent[];

constexpr int kAnswerLineSize = 256;

// "http://" + server + (":" + port unless it is 80) + "/" + context, without
// a trailing slash (unless the context is empty).
CString BuildBaseUrl();

// Fills buffer with the next line of the answer without CR and LF; at the
// end of the body the buffer stays empty. A line of more than 255 bytes does
// not fit: it is read to its end and gives the empty value, like any value
// that does not fit its buffer, so the lines after it keep their places.
void ReadAnswerLine(CHttpFile* pFile, char buffer[kAnswerLineSize]);
