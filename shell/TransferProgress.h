#pragma once

#include <QElapsedTimer>
#include <QString>

// The second status bar panel while a transfer runs: "412 of 1,030 numbers, about 2 min left".
// The estimate assumes the rest goes as fast as what is done so far.
QString TransferProgressText(int value, int maximum, qint64 elapsedMs, const QString& unit);

// Times one transfer and words its progress.
class TransferClock {
public:
    explicit TransferClock(QString unit) : m_unit(std::move(unit)) { m_started.start(); }
    QString Text(int value, int maximum) const {
        return TransferProgressText(value, maximum, m_started.elapsed(), m_unit);
    }

private:
    QString m_unit;
    QElapsedTimer m_started;
};
