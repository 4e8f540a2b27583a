// The store of config.ini: the whole file held as a list of lines, looked up
// and edited in memory, and written back whole by Save.
//
// Sections and keys are found by substring, so a hand-edited file is read by
// the same loose rules as one the program wrote. A line containing "//" is a
// comment to every key lookup and key write.
#pragma once

#include "afx/File.h"
#include "afx/String.h"
#include "win/WinTypes.h"

#include <vector>

class CIniFile {
public:
    CIniFile();
    virtual ~CIniFile();

    // Code page of the bytes on disk; 0 is the system's ANSI code page.
    void SetCodePage(UINT codePage);
    // Reads the file, or creates it empty when it does not exist. An existing
    // file that cannot be read is left alone and the result is false.
    bool Load(LPCWSTR path);

    bool GetString(LPCWSTR section, LPCWSTR key, CString& value) const;
    bool GetInt(LPCWSTR section, LPCWSTR key, int& value) const;
    // Change the lines in memory only; Save writes them.
    bool WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value);
    bool WriteInt(LPCWSTR section, LPCWSTR key, int value);
    // Replaces the file with the lines, each ended by CR LF. The new content
    // goes to a file beside it first, which then takes the old one's place,
    // so the file is never left half written. False when it was not saved.
    bool Save();

    // 1-based position of the key line; -1 when the section or the key is
    // not found before the end, -2 when the next section header comes first.
    int FindKey(LPCWSTR section, LPCWSTR key) const;

private:
    std::vector<CString> m_arrLines;
    bool m_bLoaded;
    CStdioFile m_file;
    CString m_strPath;
    UINT m_nCodePage;
};
