// CObject and run-time class information, enough for document templates to
// create documents, frames and views by class.
#pragma once

#include "win/WinTypes.h"

class CObject;

// There is one static instance per class, linked to its base through m_pBaseClass; walks up the
// chain end where that pointer is null.
struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    // This is null for classes that use IMPLEMENT_DYNAMIC, so CreateObject returns null for them.
    CObject* (*m_pfnCreateObject)();

    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    // Walks from this class up the base chain comparing addresses, so a class counts as derived
    // from itself. The identity of the static objects decides, not their names.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base)
                return TRUE;
        return FALSE;
    }
};

// Takes the address of the static member that DECLARE_DYNAMIC declares, named "class" followed by
// the class name, as classCObject is for CObject.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// Because of override, this only compiles inside a class derived from CObject. It also leaves the
// access at public for whatever follows it.
#define DECLARE_DYNAMIC(class_name)                                                                \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override { return &class##class_name; }

#define DECLARE_DYNCREATE(class_name)                                                              \
    DECLARE_DYNAMIC(class_name)                                                                    \
    static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    const CRuntimeClass class_name::class##class_name = {#class_name,                              \
                                                         RUNTIME_CLASS(base_class_name), nullptr};

// The generated CreateObject needs a default constructor it can reach.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                           \
    CObject* class_name::CreateObject() { return new class_name; }                                 \
    const CRuntimeClass class_name::class##class_name = {                                          \
        #class_name, RUNTIME_CLASS(base_class_name), &class_name::CreateObject};

class CObject {
public:
    static const CRuntimeClass classCObject;
    virtual ~CObject() = default;
    // Each class using DECLARE_DYNAMIC overrides this, so IsKindOf starts from the object's most
    // derived declared class.
    virtual const CRuntimeClass* GetRuntimeClass() const { return &classCObject; }
    BOOL IsKindOf(const CRuntimeClass* c) const { return GetRuntimeClass()->IsDerivedFrom(c); }

protected:
    // Protected, so CObject is only ever constructed as part of a derived class.
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};
