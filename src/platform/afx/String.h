// CString: the framework's wide text value, UTF-16 here.
#pragma once

#include "win/Utf8.h"
#include "win/WinTypes.h"

#include <cstdarg>
#include <string>

class CString {
public:
    CString() = default;
    CString(LPCWSTR s) : m_str(s ? s : u"") {}
    CString(LPCWSTR s, int length)
        : m_str(s ? std::u16string(s, static_cast<size_t>(length)) : std::u16string()) {}
    CString(WCHAR c, int repeat = 1) : m_str(static_cast<size_t>(repeat), c) {}
    CString(const std::u16string& s) : m_str(s) {}
    CString(std::u16string&& s) : m_str(std::move(s)) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    LPCWSTR GetString() const { return m_str.c_str(); }
    operator LPCWSTR() const { return m_str.c_str(); }
    WCHAR GetAt(int i) const { return m_str[static_cast<size_t>(i)]; }
    WCHAR operator[](int i) const { return GetAt(i); }
    const std::u16string& str() const { return m_str; }

    CString& operator=(LPCWSTR s) {
        m_str = s ? s : u"";
        return *this;
    }
    CString& operator+=(const CString& s) {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(LPCWSTR s) {
        if (s)
            m_str += s;
        return *this;
    }
    CString& operator+=(WCHAR c) {
        m_str += c;
        return *this;
    }
    friend CString operator+(const CString& a, const CString& b) {
        return CString(a.m_str + b.m_str);
    }
    friend CString operator+(const CString& a, LPCWSTR b) {
        return CString(a.m_str + (b ? b : u""));
    }
    friend CString operator+(LPCWSTR a, const CString& b) {
        return CString((a ? a : u"") + b.m_str);
    }
    friend CString operator+(const CString& a, WCHAR c) { return CString(a.m_str + c); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, LPCWSTR b) { return a.m_str == (b ? b : u""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, LPCWSTR b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    // Position of the first occurrence at or after start, or -1.
    int Find(LPCWSTR sub, int start = 0) const;
    int Find(WCHAR c, int start = 0) const;
    // The last occurrence of the character; -1 when there is none.
    int ReverseFind(WCHAR c) const;
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    CString& TrimLeft();
    CString& TrimRight();
    CString& Trim() { return TrimLeft().TrimRight(); }
    int Replace(LPCWSTR oldText, LPCWSTR newText);
    int Compare(LPCWSTR s) const;
    int CompareNoCase(LPCWSTR s) const;

    // printf-style formatting for wide text: %s and %ls are wide text, %S and
    // %hs narrow text, with %d %i %u %x %X %c %%, flags "-0+", widths and
    // precisions.
    void Format(LPCWSTR format, ...);
    void FormatV(LPCWSTR format, va_list args);
    void AppendFormat(LPCWSTR format, ...);
    // Loads a string from the current resource module; FALSE when absent.
    BOOL LoadString(UINT id);

    // Direct access to a buffer of at least minLength characters (plus a
    // terminator); ReleaseBuffer(-1) takes the length up to the first zero.
    LPWSTR GetBuffer(int minLength = 0);
    void ReleaseBuffer(int newLength = -1);

private:
    std::u16string m_str;
};

// Loads resource string id and replaces its placeholders "%1", "%2" by the
// texts, as the framework does; a string that is missing leaves result as is.
void AfxFormatString1(CString& result, UINT id, LPCWSTR text1);
void AfxFormatString2(CString& result, UINT id, LPCWSTR text1, LPCWSTR text2);

// Conversions between the program's UTF-16 text and UTF-8 bytes.
CString AfxFromUtf8(const char* bytes);
CString AfxFromUtf8(const std::string& bytes);
