// CException: the framework's exception base. Exceptions are thrown as
// pointers to heap objects and freed by the catcher with Delete().
#pragma once

#include "afx/Object.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    CException() = default;
    ~CException() override = default;

    // Frees an exception object the catcher received as a pointer.
    void Delete() { delete this; }
};
