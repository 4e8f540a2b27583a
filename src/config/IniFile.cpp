#include "config/IniFile.h"
#include "config/Settings.h"

#include "win/Windows.h"

#include <cstddef>
#include <string>

namespace {

CString Trimmed(const CString& line) {
    CString copy(line);
    copy.TrimLeft();
    return copy;
}

} // namespace

CIniFile::CIniFile() : m_bLoaded(false), m_nCodePage(0) {}

CIniFile::~CIniFile() {}

void CIniFile::SetCodePage(UINT codePage) { m_nCodePage = codePage; }

bool CIniFile::Load(LPCWSTR path) {
    m_bLoaded = false;
    m_strPath = path;
    m_arrLines.clear();

    if (!m_file.Open(path, CFile::modeRead | CFile::typeText)) {
        // Only a missing file is created. One that exists but cannot be read
        // (no permission, a folder of that name) keeps its content, and the
        // fallback never truncates in case the file appeared meanwhile.
        CFileStatus status;
        if (CFile::GetStatus(path, status))
            return false;
        if (!m_file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                                   CFile::typeText))
            return false;
    }

    // Text mode turns CR LF into LF, so the bytes read are at most the length.
    std::string buffer(static_cast<size_t>(m_file.GetLength()) + 4, '\0');
    size_t used = 0;
    for (;;) {
        if (buffer.size() - used <= 4)
            buffer.resize(buffer.size() * 2, '\0');
        UINT n = m_file.Read(buffer.data() + used, static_cast<UINT>(buffer.size() - used - 4));
        if (n == 0)
            break;
        used += n;
    }
    if (GetLastError() != ERROR_SUCCESS) {
        // A half-read file must not be saved back over the whole one.
        m_file.Close();
        return false;
    }
    m_file.Close();

    // Any run of CR and LF ends a line, so blank lines vanish. A line is kept
    // whole whatever its length: cutting it would lose part of a value.
    size_t pos = 0;
    while (pos < used) {
        while (pos < used && (buffer[pos] == '\r' || buffer[pos] == '\n'))
            ++pos;
        size_t end = pos;
        while (end < used && buffer[end] != '\r' && buffer[end] != '\n')
            ++end;
        if (end > pos) {
            const char* bytes = buffer.data() + pos;
            int count = static_cast<int>(end - pos);
            int chars = MultiByteToWideChar(m_nCodePage, 0, bytes, count, nullptr, 0);
            std::u16string text(static_cast<size_t>(chars), u'\0');
            if (chars > 0)
                MultiByteToWideChar(m_nCodePage, 0, bytes, count, text.data(), chars);
            CString line(std::move(text));
            line.TrimLeft();
            if (!line.IsEmpty())
                m_arrLines.push_back(line);
        }
        pos = end;
    }

    m_bLoaded = true;
    return true;
}

int CIniFile::FindKey(LPCWSTR section, LPCWSTR key) const {
    const size_t count = m_arrLines.size();
    size_t i = 0;
    for (; i < count; ++i) {
        CString line = Trimmed(m_arrLines[i]);
        if (line.Find(u'[') >= 0 && line.Find(section, 1) >= 0 && i + 1 < count)
            break;
    }
    if (i == count)
        return -1;
    for (++i; i < count; ++i) {
        CString line = Trimmed(m_arrLines[i]);
        if (line.Find(u"//") >= 0)
            continue;
        if (line.Find(key) >= 0)
            return static_cast<int>(i) + 1;
        if (line.Find(u'[') >= 0)
            return -2;
    }
    return -1;
}

bool CIniFile::GetString(LPCWSTR section, LPCWSTR key, CString& value) const {
    if (!m_bLoaded)
        return false;
    int pos = FindKey(section, key);
    if (pos < 1)
        return false;
    const CString& line = m_arrLines[static_cast<size_t>(pos - 1)];
    int equals = line.Find(u'=');
    value = equals < 0 ? line : line.Mid(equals + 1);
    return true;
}

bool CIniFile::GetInt(LPCWSTR section, LPCWSTR key, int& value) const {
    CString text;
    if (!GetString(section, key, text))
        return false;
    text.TrimLeft();
    value = static_cast<int>(wcstol(text, nullptr, 10));
    return true;
}

bool CIniFile::WriteString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    if (!m_bLoaded)
        return false;
    CString keyLine = CString(key) + u"=" + value;
    CString header = u"[" + CString(section) + u"]";

    // The section header is found as FindKey finds it, so that a lookup
    // reads what was written.
    const size_t count = m_arrLines.size();
    size_t i = 0;
    for (; i < count; ++i) {
        CString line = Trimmed(m_arrLines[i]);
        if (line.Find(u'[') >= 0 && line.Find(section, 1) >= 0)
            break;
    }
    if (i == count) {
        m_arrLines.push_back(header);
        m_arrLines.push_back(keyLine);
        return true;
    }
    for (++i; i < count; ++i) {
        CString line = Trimmed(m_arrLines[i]);
        if (line.Find(u"//") >= 0)
            continue;
        if (line.Find(key) >= 0) {
            m_arrLines[i] = keyLine;
            return true;
        }
        if (line.Find(u'[') >= 0) {
            m_arrLines.insert(m_arrLines.begin() + static_cast<std::ptrdiff_t>(i), keyLine);
            return true;
        }
    }
    m_arrLines.push_back(keyLine);
    return true;
}

bool CIniFile::WriteInt(LPCWSTR section, LPCWSTR key, int value) {
    CString text;
    text.Format(u"%d", value);
    return WriteString(section, key, text);
}

bool CIniFile::Save() {
    if (!m_bLoaded)
        return false;

    // The lines go to a new file that then takes config.ini's place in one
    // rename, so a crash or a full disk while writing leaves the old file
    // whole. The new file is made beside it, or where temporary files go when
    // the folder takes no new file; taking the place keeps what the user has
    // (a link, the file's mode and owner), writing in place where it must.
    CString tempPath = m_strPath + u".tmp";
    DeleteFileW(tempPath); // left over from an interrupted save
    if (!m_file.Open(tempPath, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
        WCHAR folder[MAX_PATH], name[MAX_PATH];
        if (GetTempPathW(MAX_PATH, folder) >= MAX_PATH ||
            GetTempFileNameW(folder, u"ini", 0, name) == 0)
            return false;
        tempPath = name;
        if (!m_file.Open(tempPath, CFile::modeCreate | CFile::modeWrite | CFile::typeText)) {
            DeleteFileW(tempPath);
            return false;
        }
    }

    bool ok = true;
    std::string bytes;
    for (const CString& line : m_arrLines) {
        bytes.clear();
        if (!line.IsEmpty()) {
            int size = WideCharToMultiByte(m_nCodePage, 0, line, line.GetLength(), nullptr, 0,
                                           nullptr, nullptr);
            if (size <= 0) {
                ok = false;
                break;
            }
            bytes.resize(static_cast<size_t>(size));
            WideCharToMultiByte(m_nCodePage, 0, line, line.GetLength(), bytes.data(), size, nullptr,
                                nullptr);
        }
        bytes += '\n'; // text mode writes CR LF
        if (!m_file.Write(bytes.data(), static_cast<UINT>(bytes.size()))) {
            ok = false;
            break;
        }
    }
    ok = ok && m_file.Flush();
    ok = m_file.Close() && ok;
    if (ok &&
        !ReplaceFileW(m_strPath, tempPath, nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
        ok = GetLastError() == ERROR_FILE_NOT_FOUND &&
             MoveFileExW(tempPath, m_strPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileW(tempPath);
    // The scrambled password is easily reversed: a file that keeps one is
    // its owner's alone, whatever mode it had for the settings.
    CString password;
    if (ok && GetString(INI_SECTION_LOGIN, u"ENCRYPTPASSWORD", password) && !password.IsEmpty())
        AfxRestrictToOwner(m_strPath);
    return ok;
}
