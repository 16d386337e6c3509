// One running copy per user: the first start holds a lock named after the
// application title and listens on a local socket; a later start finds the
// lock taken, hands the first (through the socket) what it was given to
// play and asks it to come forward, and ends without showing anything.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QStringList>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // key_name: the application title ("QTonewell").
    explicit SingleInstance(const QString &key_name, QObject *parent = nullptr);
    ~SingleInstance() override;

    bool is_first() const { return first_; }
    // From a second instance: hands the first `arguments` (files as absolute
    // paths, addresses as given) and asks it to come forward; answers whether
    // it was reached.
    bool activate_first(const QStringList &arguments = {}, int timeout_ms = 2000) const;

signals:
    // In the first instance: a later start asked it to come forward, with
    // what that start was given to play (perhaps nothing).
    void activation_requested(const QStringList &arguments);

private:
    QString key_;  // path of the lock and socket, without their suffixes
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    bool first_ = false;
};
