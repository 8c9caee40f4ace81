// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a desktop logging out, Ctrl+C in a terminal, a terminal closed)
// as a Qt signal on the event loop, through a socket pair, so that the program can end as it
// would on the user's own request. The first one is caught; the one after it ends the program at
// once, as the system would have. One at a time in a program.
class EndSignals : public QObject {
    Q_OBJECT

public:
    explicit EndSignals(QObject* parent = nullptr);
    // The signals take their default action again.
    ~EndSignals() override;

    // False when the signals could not be caught (they then end the program as without this).
    bool Catching() const { return m_notifier != nullptr; }

signals:
    void EndAsked(int signal);

private:
    void Read();

    QSocketNotifier* m_notifier = nullptr;
};
