// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class PortWatcher;
class QComboBox;

// The port drop-down, following the system's ports while the program runs: ports that come
// are added, ports that go are removed unless selected. The selection never moves to another
// port by this, and nothing is sent anywhere.
class PortList : public QObject {
    Q_OBJECT
public:
    // extraPath (--port) is listed for good and selected at start, else "COM1" is.
    PortList(QComboBox* box, PortWatcher& watcher, const QString& extraPath);

private:
    void Follow();
    // The popup is wide enough for the longest entry.
    void FitPopup();

    QComboBox* m_box; // the parent
    PortWatcher& m_watcher;
    QString m_extraPath;
};
