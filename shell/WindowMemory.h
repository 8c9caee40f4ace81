// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

// What the window keeps between runs, and nothing else: its size and place, whether the block
// view is folded, the port chosen last and the folder a copy was last opened from or saved to.
struct WindowMemory {
    QByteArray Geometry; // QWidget::saveGeometry()
    bool BlockViewFolded = false;
    QString Port;   // the device path
    QString Folder; // where the file dialogs start

    static WindowMemory Read(const QSettings& settings);
    void Write(QSettings& settings) const;
};
