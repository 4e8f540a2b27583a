/*
 * Gives CObject its runtime class and CCmdTarget the root message map, and dispatches commands by
 * searching the maps from the object's own class down through its bases.
 */
#include "afx/CmdTarget.h"

#include "win/WinTypes.h"

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // Only the end marker and no base map, so every chain of base maps stops here.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, {nullptr}, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            if (e->pRegisteredMessage) {
                // Compared with the variable's value at search time; a variable still holding 0
                // matches nothing.
                if (message == *e->pRegisteredMessage && message != 0)
                    return e;
                continue;
            }
            if (e->nMessage != message)
                continue;
            if (message != WM_COMMAND)
                return e;
            // A command entry needs the same notification code and an id within its inclusive
            // range; ON_COMMAND entries carry code 0.
            if (e->nCode == code && id >= e->nID && id <= e->nLastID)
                return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(nCode), nID);
    // Only void() handlers run as commands; a match of another signature counts as unhandled.
    if (e == nullptr || e->nSig != AfxSig_vv)
        return FALSE;
    (this->*e->pfn.pfn)();
    return TRUE;
}
