// "My stations": the addresses the user added with "Add to List", kept in
// the user's configuration folder. Written atomically; a file that cannot
// be read is left alone and reported, never trusted.
#pragma once

#include <QString>
#include <QStringList>

class MyStations {
public:
    // The file in `folder` (the user's configuration folder by default).
    explicit MyStations(QString folder = {});

    // The saved addresses; `problem` says why the file could not be read.
    QStringList load(QString *problem = nullptr) const;
    // Adds an http(s) address not yet on the list; false (and `problem`)
    // when it is no such address or cannot be saved.
    bool add(const QString &address, QString *problem = nullptr);

    static constexpr int kMaxStations = 200;

private:
    QString path_;
};
