// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// dravemot-cli (DRAVEMOT_CLI, set by the test's target) started in the test's folder, where
// eeprom.dsc is read from and where its backups go, never into the real home.
inline void StartCliIn(QProcess& process, const QString& folder, const QStringList& arguments) {
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(DRAVEMOT_CLI), arguments);
}
