// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Noise.h"
#include "PhoneModel.h"

#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

// The phone's end of the cable: a pseudo-terminal whose slave the program opens as its port.
// With a pace, the line is modelled in both directions: what the program writes reaches the
// phone only when its last byte would have crossed the line, and every byte of a reply is
// handed over when its last bit would have arrived. Without one, bytes pass at once. Line
// noise, when there is any, spoils bytes in both directions as they cross.
class PtyLine : public QObject {
    Q_OBJECT
public:
    PtyLine(int paceBaud, const NoiseSettings& noise, QObject* parent = nullptr);
    ~PtyLine() override;

    bool open(QString& error);
    QString slavePath() const { return path; }
    // Sends the piece after its delay, counted from when the phone took the request.
    void send(const Outgoing& piece);

    const LineNoise& noise() const { return lineNoise; }

signals:
    // spoiled: the line noise spoiled some of these bytes.
    void received(const QByteArray& bytes, bool spoiled);
    // No byte has reached the phone for QuietMs since the last ones: a request that stopped
    // short will not be completed.
    void quiet();
    void hungUp();

private:
    struct Arriving {
        QByteArray bytes;
        qint64 dueNs; // when its last byte has crossed the line
        bool spoiled = false;
    };
    struct Leaving {
        Outgoing piece;
        qint64 sentAtNs;      // when the phone sent it, on the line's clock
        qint64 startNs = -1;  // when its first byte goes on the line, once it is first
        qsizetype offset = 0; // bytes already written
        qint64 stallNs = 0;   // the line stops this long after the piece before
        qint64 readByNs = -1; // afterRead: written anyway then, if the program reads no more
    };

    void readMaster();
    void onTimer();
    void deliverArrived(qint64 now);
    void transmitDue(qint64 now);
    qsizetype groupEnd(const Leaving& leaving) const;
    qint64 byteDueNs(const Leaving& leaving, qsizetype index) const;
    void armTimer();
    void writeMaster(const char* bytes, qsizetype count);
    bool unreadByProgram() const;
    bool heldForRead(Leaving& leaving, qint64 now) const;
    void hangUpWhenRead();
    void lookForQuiet();
    void close();

    int master = -1;
    int slave = -1; // kept open so master reads never fail while the program has the port closed
    int timerFd = -1;
    QString path;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* timerNotifier = nullptr;
    QList<Arriving> inbox;
    QList<Leaving> outbox;
    int baud = 0;         // 0: no pace
    qint64 inFreeNs = 0;  // when the line towards the phone is free again
    qint64 outFreeNs = 0; // when the line towards the program is free again
    qint64 actingNs = -1; // while the phone takes a request: when its last byte arrived
    bool hangingUp = false;
    LineNoise lineNoise;
    QTimer* quietTimer = nullptr;
};
