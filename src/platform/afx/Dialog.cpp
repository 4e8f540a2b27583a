#include "afx/Dialog.h"

#include "afx/DialogWidgets.h"
#include "afx/WinApp.h"
#include "win/Native.h"
#include "win/OwnerFocus.h"
#include "win/Resources.h"
#include "win/TestSeams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>

// clang-format off
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()
// clang-format on

namespace {

const char* const kCtrlIdProperty = "afx.ctrlid";

// A control's notification goes to its dialog as WM_COMMAND, as long as the
// dialog object still owns the window (not while it is being destroyed).
void Notify(QWidget* dialog, QWidget* control, UINT code) {
    CWnd* wnd = CWnd::FromHandlePermanent(AfxHandleFromWidget(dialog));
    if (wnd == nullptr)
        return;
    auto id = static_cast<WORD>(control->property(kCtrlIdProperty).toInt());
    wnd->SendMessage(WM_COMMAND, MAKEWPARAM(id, code),
                     reinterpret_cast<LPARAM>(AfxHandleFromWidget(control)));
}

// Focus changes of edit boxes and lists become their notifications.
class FocusNotifier : public QObject {
public:
    explicit FocusNotifier(QWidget* dialog) : QObject(dialog), m_dialog(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        // A control's own popup menu leaves the focus where it is.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        bool gained = event->type() == QEvent::FocusIn;
        if (qobject_cast<QLineEdit*>(widget))
            Notify(m_dialog, widget, gained ? EN_SETFOCUS : EN_KILLFOCUS);
        else if (qobject_cast<QComboBox*>(widget) && !gained)
            Notify(m_dialog, widget, CBN_KILLFOCUS);
        return false;
    }

private:
    QWidget* m_dialog;
};

class DialogWidget : public OwnerFocusDialog<QDialog> {
public:
    explicit DialogWidget(QWidget* owner)
        : OwnerFocusDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {}

    // Escape is the Cancel command, whatever the dialog makes of it.
    void reject() override {
        if (CWnd* wnd = CWnd::FromHandlePermanent(AfxHandleFromWidget(this)))
            wnd->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        else
            QDialog::reject();
    }

protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        if (!m_bJournaled) {
            m_bJournaled = true;
            AfxJournal(u"dialog", AfxU16(windowTitle()),
                       AfxU16(QStringLiteral("%1x%2").arg(width()).arg(height())));
        }
    }

private:
    bool m_bJournaled = false;
};

// A dialog without a parent belongs to the main window, unless that is
// hidden (as it is while the program starts): then the dialog stands alone.
QWidget* OwnerWidget(CWnd* parent) {
    CWnd* owner = parent ? parent : AfxGetMainWnd();
    if (owner == nullptr || owner->m_hWnd == nullptr)
        return nullptr;
    QWidget* window = AfxWidgetFromHandle(owner->m_hWnd)->window();
    if (parent == nullptr && !window->isVisible())
        return nullptr;
    return window;
}

void WireControl(QWidget* dialog, QWidget* control, QObject* focusNotifier) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, dialog,
                         [dialog, button] { Notify(dialog, button, BN_CLICKED); });
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QObject::connect(combo, &QComboBox::activated, dialog,
                         [dialog, combo] { Notify(dialog, combo, CBN_SELCHANGE); });
        combo->installEventFilter(focusNotifier);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QObject::connect(edit, &QLineEdit::textChanged, dialog,
                         [dialog, edit] { Notify(dialog, edit, EN_CHANGE); });
        edit->installEventFilter(focusNotifier);
    }
}

// A program hides controls by shrinking its dialog over them (the login
// dialog's advanced settings): they stay enabled and visible to Qt, so Tab
// would walk into them and typing would change what nobody sees. Controls
// whose middle lies outside the dialog take no focus until it grows again;
// the dialog looks the same.
class ClippedControlsFocus : public QObject {
public:
    explicit ClippedControlsFocus(QWidget* dialog) : QObject(dialog) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            Update(static_cast<QWidget*>(watched));
        return false;
    }

private:
    static void Update(QWidget* dialog) {
        const char* const kSavedPolicy = "afx.clippedFocusPolicy";
        QWidget* focused = dialog->focusWidget();
        bool focusClipped = false;
        for (QObject* child : dialog->children()) {
            auto* control = qobject_cast<QWidget*>(child);
            if (control == nullptr || control->isWindow())
                continue;
            const bool clipped = !dialog->rect().contains(control->geometry().center());
            const QVariant saved = control->property(kSavedPolicy);
            if (clipped && !saved.isValid() && control->focusPolicy() != Qt::NoFocus) {
                control->setProperty(kSavedPolicy, static_cast<int>(control->focusPolicy()));
                control->setFocusPolicy(Qt::NoFocus);
                focusClipped =
                    focusClipped ||
                    (focused != nullptr && (focused == control || control->isAncestorOf(focused)));
            } else if (!clipped && saved.isValid()) {
                control->setFocusPolicy(static_cast<Qt::FocusPolicy>(saved.toInt()));
                control->setProperty(kSavedPolicy, QVariant());
            }
        }
        if (!focusClipped)
            return;
        for (QWidget* next = focused->nextInFocusChain(); next != focused;
             next = next->nextInFocusChain()) {
            if (dialog->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) &&
                next->isEnabled() && next->isVisibleTo(dialog)) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        focused->clearFocus();
    }
};

// The focus starts on the first control reached with the Tab key.
void FocusFirstTabStop(QWidget* dialog) {
    for (QObject* child : dialog->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

} // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* parent) : m_nIDHelp(nIDTemplate), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BOOL CDialog::CreateDialogWindow() {
    const AFX_DLGTEMPLATE* dlg = AfxFindDialog(m_nIDHelp);
    if (dlg == nullptr || QApplication::instance() == nullptr || m_hWnd != nullptr)
        return FALSE;
    auto* dialog = new DialogWidget(OwnerWidget(m_pParentWnd));
    dialog->setWindowTitle(AfxQString(dlg->caption));
    dialog->setFont(AfxDialogFont(*dlg));
    AfxBaseUnits units = AfxDialogBaseUnits(dialog->font());
    m_nBaseUnitX = units.x;
    m_nBaseUnitY = units.y;
    // A dialog frame is not resizable; the program may still resize it.
    dialog->setFixedSize(AfxDluToPixelsX(dlg->cx, units), AfxDluToPixelsY(dlg->cy, units));
    // Whole-window sizes given to the dialog (MoveWindow, SetWindowPos)
    // reckon with a frame like the Windows dialog frame, a border all round
    // and a caption bar, whatever frame the window manager draws: programs
    // size their dialogs from client measurements with that frame in mind.
    const int border = 3;
    int caption = (dlg->style & WS_CAPTION) == WS_CAPTION
                      ? dialog->style()->pixelMetric(QStyle::PM_TitleBarHeight)
                      : 0;
    dialog->setProperty("afx.dialogFrame", QSize(2 * border, 2 * border + caption));
    auto* focusNotifier = new FocusNotifier(dialog);
    for (int i = 0; i < dlg->itemCount; ++i)
        if (QWidget* control = AfxCreateDialogControl(dialog, dlg->items[i], units))
            WireControl(dialog, control, focusNotifier);
    dialog->installEventFilter(new ClippedControlsFocus(dialog));
    AttachWidget(dialog);
    if (dlg->style & DS_CENTER)
        CenterWindow();
    m_bEnded = false;
    m_nModalResult = -1;
    return TRUE;
}

INT_PTR CDialog::DoModal() {
    if (!CreateDialogWindow())
        return -1;
    QPointer<QDialog> dialog = static_cast<QDialog*>(AfxWidgetFromHandle(m_hWnd));
    if (SendMessage(WM_INITDIALOG) && dialog)
        FocusFirstTabStop(dialog);
    if (!m_bEnded && dialog && m_hWnd == AfxHandleFromWidget(dialog)) {
        m_bModal = true;
        dialog->exec();
        m_bModal = false;
    }
    int result = m_bEnded ? m_nModalResult : IDCANCEL;
    if (m_hWnd != nullptr)
        DestroyWindow();
    return result;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* parent) {
    m_nIDHelp = nIDTemplate;
    m_pParentWnd = parent;
    if (!CreateDialogWindow())
        return FALSE;
    QPointer<QWidget> dialog = AfxWidgetFromHandle(m_hWnd);
    if (SendMessage(WM_INITDIALOG) && dialog)
        FocusFirstTabStop(dialog);
    const AFX_DLGTEMPLATE* dlg = AfxFindDialog(m_nIDHelp);
    if (dialog && !m_bEnded && dlg && (dlg->style & WS_VISIBLE))
        dialog->show();
    return dialog != nullptr;
}

void CDialog::EndDialog(int result) {
    m_bEnded = true;
    m_nModalResult = result;
    if (m_hWnd == nullptr)
        return;
    auto* dialog = static_cast<QDialog*>(AfxWidgetFromHandle(m_hWnd));
    if (m_bModal)
        dialog->done(result);
    else
        dialog->hide();
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    if (m_hWnd == nullptr)
        return FALSE;
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return !dx.HasFailed();
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::MapDialogRect(LPRECT rect) const {
    AfxBaseUnits units{m_nBaseUnitX, m_nBaseUnitY};
    rect->left = AfxDluToPixelsX(rect->left, units);
    rect->right = AfxDluToPixelsX(rect->right, units);
    rect->top = AfxDluToPixelsY(rect->top, units);
    rect->bottom = AfxDluToPixelsY(rect->bottom, units);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

// Closing the window is the Cancel command.
LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
