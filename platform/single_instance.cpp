#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>
#include <QUrl>

namespace {

// The message: "activate", one "arg" line per argument (percent-encoded, so
// a name may hold any character, line breaks included), and an empty line.
constexpr char kActivate[] = "activate\n";
constexpr char kArgument[] = "arg ";
constexpr char kEnd[] = "\n\n";
// More than any command line holds: a peer that sends more is not a start of ours.
constexpr qsizetype kLongestMessage = 4 << 20;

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

QStringList arguments_of(const QByteArray &message) {
    QStringList arguments;
    for (const QByteArray &line : message.split('\n'))
        if (line.startsWith(kArgument)) arguments << QUrl::fromPercentEncoding(line.mid(sizeof kArgument - 1));
    return arguments;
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
            // The message may come in pieces; it counts once its end has come.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
                received->append(socket->readAll());
                const bool whole = received->startsWith(kActivate) && received->endsWith(kEnd);
                if (!whole && received->size() <= kLongestMessage) return;
                // The sender is let go before the player acts (which may open a box).
                socket->disconnectFromServer();
                if (whole) emit activation_requested(arguments_of(*received));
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

bool SingleInstance::activate_first(const QStringList &arguments, int timeout_ms) const {
    QLocalSocket socket;
    socket.connectToServer(key_ + ".socket");
    if (!socket.waitForConnected(timeout_ms)) return false;
    QByteArray message = kActivate;
    for (const QString &argument : arguments) message += kArgument + QUrl::toPercentEncoding(argument) + '\n';
    message += '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(timeout_ms) && socket.bytesToWrite() > 0) return false;
    // The first lets go once it has the whole message; a busy one still reads it later.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
    return true;
}
