#pragma once

#include "PhoneModel.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

// The phone's end of the cable: a pseudo-terminal whose slave the program opens as its port.
// Output is queued and written with the delays, pacing and splitting each piece asks for.
class PtyLine : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(int paceBaud, QObject* parent = nullptr);
    ~PtyLine() override;

    bool open(QString& error);
    QString slavePath() const { return path; }
    void send(const Outgoing& piece);

signals:
    void received(const QByteArray& bytes);
    void hungUp();

private:
    void readMaster();
    void transmit();
    int nextChunkSize(const Outgoing& piece) const;
    void writeMaster(const QByteArray& bytes);
    void hangUpWhenRead();
    void close();

    int master = -1;
    int slave = -1; // kept open so master reads never fail while the program has the port closed
    QString path;
    QSocketNotifier* reader = nullptr;
    QList<Outgoing> queue;
    QTimer timer;
    QElapsedTimer paceClock;
    qsizetype offset = 0;
    bool delayDone = false;
    int baud = 0;
};
