#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace {

constexpr char kActivate[] = "activate\n";

// The instance key: title, identifier (empty) and ".OneInstance.", with
// backslashes as slashes; made per user and safe as a file name. The lock
// and the socket live in the user's runtime folder.
QString instance_key(const QString &key_name) {
    QString key = key_name + QString() + ".OneInstance.";
    key.replace('\\', '/').replace('/', '_');
    return key + QString::number(getuid());
}

QString lock_folder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() || !QDir(runtime).exists() ? QDir::tempPath() : runtime;
}

}  // namespace

SingleInstance::SingleInstance(const QString &key_name, QObject *parent)
    : QObject(parent), key_(lock_folder() + "/" + instance_key(key_name)) {
    lock_ = std::make_unique<QLockFile>(key_ + ".lock");
    lock_->setStaleLockTime(0);  // a lock whose process is gone is stale at once
    first_ = lock_->tryLock(0);
    if (!first_) return;
    QLocalServer::removeServer(key_ + ".socket");  // left behind by a crashed first instance
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("activate")) emit activation_requested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    server_.listen(key_ + ".socket");
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (first_) lock_->unlock();
}

bool SingleInstance::activate_first(int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(key_ + ".socket");
    if (!socket.waitForConnected(timeout_ms)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(timeout_ms);
    socket.waitForDisconnected(timeout_ms);
    return true;
}
