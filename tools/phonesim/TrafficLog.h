// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The --log file: one timestamped line per request, reply, violation and note.
class TrafficLog {
public:
    bool open(const QString& fileName, QString& error);
    void request(const QByteArray& bytes, const QString& what);
    void reply(const QByteArray& bytes, const QString& what = QString());
    void violation(const QString& what, const QByteArray& bytes);
    void note(const QString& what);

private:
    void line(const char* marker, const QString& text);
    QFile file;
};

QString HexText(const QByteArray& bytes);
