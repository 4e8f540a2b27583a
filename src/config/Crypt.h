// The password scrambler: a reversible XOR with a byte stream from a 16-bit
// multiply-and-add recurrence, written as capital letters so that the stored
// password needs no escaping in config.ini. It hides the password from a
// casual look; it is not encryption.
#pragma once

#include "afx/String.h"
#include "win/WinTypes.h"

class CCrypt {
public:
    // The key every caller uses for the stored password.
    static constexpr WORD kPasswordKey = 0x01C9;

    virtual ~CCrypt() {}

    // Two letters per character, the first in A..J. Only the low byte of each
    // character survives a round trip.
    CString Encrypt(const CString& text, WORD key) const;
    // Half as long as the letters (an odd last letter is ignored); any input
    // gives some text of characters 0 to 255.
    CString Decrypt(const CString& text, WORD key) const;
};
