// The reference helper broker: owns org.pinewick.HelperBroker on the session
// bus, keeps the helpers clients register, and answers people's questions by
// calling the newest one (org.pinewick.ReferenceBroker1, used by the
// command line: pinewick-broker get KIND, pinewick-broker login-number).
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QVector>

class Broker : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pinewick.ReferenceBroker1")

public:
    explicit Broker(const QDBusConnection& connection);
    // Gives back every helper still held (on the way out).
    void ReleaseAll();

public Q_SLOTS:
    // org.pinewick.HelperBroker1, through its generated adaptor.
    void Register(const QDBusObjectPath& helper);
    void Revoke(const QDBusObjectPath& helper);

    // org.pinewick.ReferenceBroker1.
    Q_SCRIPTABLE QString Get(int kind);
    Q_SCRIPTABLE int LoginNumber();
    // "<connection> <path>" of every helper held, oldest first.
    Q_SCRIPTABLE QStringList Helpers();

private:
    struct Helper {
        QString service;
        QString path;
    };
    void Forget(const QString& service);
    void ReleaseHelper(const Helper& helper, bool wait);
    // The newest helper, or an error answer to the current call.
    const Helper* Newest();
    void AskHelper(const QString& method, const QVariantList& arguments);

    QDBusConnection m_connection;
    QDBusServiceWatcher m_watcher;
    QVector<Helper> m_helpers;
};
