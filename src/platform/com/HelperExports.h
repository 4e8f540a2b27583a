// Helper objects handed to other programs: each is exported on the session
// bus at a path of its own under /org/pinewick/Helper/, and every peer that
// was handed it holds references that it gives back with Release() or by
// leaving the bus. Calls reach the object through the thread's event loop.
#pragma once

#include "com/HelperBroker.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

namespace platform::com {

// Counts one reference for the peer (a unique bus name) and returns the
// helper's path, exporting it on the connection first if needed.
QString ExportHelper(const QDBusConnection& connection, IHelperProxy* helper,
                     const QString& peer);
// The helper's path while it is exported; empty otherwise.
QString ExportedPath(IHelperProxy* helper);
// Gives back one of the peer's references; false when it holds none.
bool ReleaseHelper(IHelperProxy* helper, const QString& peer);
// Withdraws every exported object and gives back every reference peers hold,
// as when the apartment ends.
void DisconnectExportedObjects();
// Waits for the answer to an outgoing call as a single-threaded apartment
// does: calls that arrive meanwhile for the exported objects are served (a
// broker may call the helper before it answers), nothing else runs.
QDBusMessage WaitServingExports(const QDBusPendingCall& call);

// The object on the bus: org.pinewick.Helper1 calls turned into calls of the
// helper's method table.
class CHelperStub : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    explicit CHelperStub(IHelperProxy* helper);
    // Off the bus: calls still queued find no object.
    void Detach() { m_helper = nullptr; }

public Q_SLOTS:
    QString GetValue(int kind);
    int GetLoginNumber();
    void Reserved(int argument);
    void Release();

private:
    // Answers the call with the code's error; false when the code succeeded.
    bool Fail(HRESULT hr);
    // Answers the call as the bus does for an object that is not there; true
    // when detached.
    bool Gone();

    IHelperProxy* m_helper;
};

} // namespace platform::com
