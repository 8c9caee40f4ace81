// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// dravemot-cli's standard error as a test compares it: without the progress lines it prints
// when standard error is no terminal ("Reading  28 blocks found, 90 of 900 block numbers
// asked  10%", "Writing  3 of 30 blocks  10%"), and with every duration of a summary written
// "T s", since a busy machine takes its own time.
inline QString Notes(const QString& err) {
    static const QRegularExpression progress(QStringLiteral(
        R"(^(Reading|Writing|Verifying)  (\d+ blocks? found, )?\d+ of \d+ (block numbers|blocks))"
        R"(( asked)?  )"));
    static const QRegularExpression duration(QStringLiteral(R"(\b\d+\.\d s\b)"));
    QStringList kept;
    for (const QString& line : err.split(u'\n')) {
        if (!progress.match(line).hasMatch())
            kept.append(QString(line).replace(duration, QStringLiteral("T s")));
    }
    return kept.join(u'\n');
}

// The system's environment with these changes: NAME=VALUE sets a variable, NAME alone unsets
// it.
inline QProcessEnvironment ChangedEnvironment(const QStringList& changes) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& change : changes) {
        if (change.contains(u'='))
            environment.insert(change.section(u'=', 0, 0), change.section(u'=', 1));
        else
            environment.remove(change);
    }
    return environment;
}
