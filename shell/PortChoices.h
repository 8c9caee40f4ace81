#pragma once

#include <QList>
#include <QString>

struct PortChoice {
    QString Text;       // shown in the port list
    QString DevicePath; // what the serial port opens
};

// "COM1" to "COM4" (on Linux /dev/ttyS0 to /dev/ttyS3), then every other serial port the
// system reports, then extraPath when given and not listed yet.
QList<PortChoice> PortChoices(const QString& extraPath);
