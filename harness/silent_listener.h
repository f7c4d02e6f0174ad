#pragma once

#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtGlobal>

// A listener on 127.0.0.1 that never answers a connect: its queue of one is taken by a connection
// of its own, so the system leaves every further attempt unanswered, as a host that has gone quiet
// does. For the waits of a connect that never ends.
class SilentListener
{
public:
    SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    // Whether it listens with its queue taken; a test that needs it checks this first.
    bool ready() const { return ready_; }
    quint16 port() const { return listener_.serverPort(); }
    // scheme://127.0.0.1:PORT
    QString url(const QString &scheme) const;

private:
    QTcpServer listener_;
    QTcpSocket filler_;
    bool ready_ = false;
};

// A port number of 127.0.0.1 that nothing listens on: a connect to it is refused.
quint16 closed_port();
