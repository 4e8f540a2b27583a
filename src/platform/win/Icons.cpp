#include "win/Icons.h"

#include "win/Resources.h"

#include <QIcon>
#include <QPixmap>

#include <map>

namespace {

const AFX_ICONRES* findIcon(HINSTANCE module, UINT id) {
    if (const AFX_RESOURCE_MODULE* tables = AfxResourceTablesOf(module))
        for (int i = 0; i < tables->iconCount; ++i)
            if (tables->icons[i].id == id)
                return &tables->icons[i];
    return AfxFindIcon(id);
}

// Icons are shared and live as long as the program, past the destructors of
// statics too (tray icons are taken down late): the tables are never freed.
std::map<const QIcon*, UINT>& iconNumbers() {
    static auto& numbers = *new std::map<const QIcon*, UINT>;
    return numbers;
}

} // namespace

UINT AfxIconNumber(HICON icon) {
    auto it = iconNumbers().find(reinterpret_cast<const QIcon*>(icon));
    return it == iconNumbers().end() ? 0 : it->second;
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const AFX_ICONRES* res = findIcon(module ? module : AfxGetResourceHandle(), id);
    if (res == nullptr)
        return nullptr;
    static auto& cache = *new std::map<const AFX_ICONRES*, QIcon*>;
    QIcon*& icon = cache[res];
    if (icon == nullptr) {
        icon = new QIcon;
        iconNumbers()[icon] = id;
        for (int i = 0; i < res->imageCount; ++i) {
            QPixmap pixmap;
            if (pixmap.loadFromData(res->images[i].png, res->images[i].pngSize, "PNG"))
                icon->addPixmap(pixmap);
        }
    }
    return reinterpret_cast<HICON>(icon);
}

BOOL DestroyIcon(HICON) { return TRUE; } // icons are shared and live as long as the program
