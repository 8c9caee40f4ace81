// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceBoot.h"

#include "Frames.h"
#include "PhoneLink.h"

#include <QElapsedTimer>
#include <QFile>

static void InitBootImageResource() {
    Q_INIT_RESOURCE(bootimage);
}

QByteArray ServiceBootImage() {
    static const QByteArray image = [] {
        // The image sits in a static library: make sure its resource is registered.
        InitBootImageResource();
        QFile file(QStringLiteral(":/data/SERVBOOTBIN"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return image;
}

namespace {
constexpr const QueryDef& BootAck = Queries::BootAcknowledgement;

// True once the boot loader has answered; only the last byte of each read counts.
bool ProbeAnswered(PhoneLink& link) {
    const QByteArray received = link.ReadBytes(Queries::BootProbe);
    return !received.isEmpty() && quint8(received.back()) == Boot::Answer;
}
} // namespace

ProbeResult ProbeBootLoader(PhoneLink& link, const BootOptions& options) {
    const int pause = link.Bounds().BootPauseMs;
    QElapsedTimer probing;
    probing.start();
    link.SetReadLength(0);
    for (;;) {
        link.WriteBytes(QByteArray(1, char(Boot::Probe)), Queries::BootProbe);
        link.TimedPause(pause, Queries::BootProbe);
        if (options.ShouldStop && options.ShouldStop())
            return ProbeResult::Stopped;
        if (ProbeAnswered(link))
            return ProbeResult::Answered;
        if (options.ProbeBoundMs && probing.hasExpired(*options.ProbeBoundMs))
            return ProbeResult::NoAnswer;
        if (options.Unanswered)
            options.Unanswered(probing.elapsed());
    }
}

BootResult SendServiceBoot(PhoneLink& link, const BootOptions& options) {
    switch (ProbeBootLoader(link, options)) {
    case ProbeResult::Answered:
        break;
    case ProbeResult::Stopped:
        return BootResult::Stopped;
    case ProbeResult::NoAnswer:
        return BootResult::NoAnswer;
    }
    if (options.Sending)
        options.Sending();
    const QByteArray image = ServiceBootImage();
    link.WriteBytes(char(image.size()) + image, BootAck);
    link.SetReadLength(1);
    link.WriteBytes(QByteArray(1, char(Boot::ImageCheck)), BootAck);
    const int pause = link.Bounds().BootPauseMs;
    link.TimedPause(pause, BootAck);
    const QByteArray ack = link.ReadBytes(BootAck);
    if (ack.isEmpty())
        link.Fail(BootAck, LinkFailure::NoReply, QStringLiteral("within %1 ms").arg(pause));
    if (quint8(ack.front()) != Boot::Acknowledgement) {
        const QString got = QStringLiteral("%1").arg(quint8(ack.front()), 2, 16, QChar(u'0'));
        link.Fail(BootAck, LinkFailure::UnexpectedReply,
                  QStringLiteral("the boot loader answered %1 instead of A5").arg(got.toUpper()));
    }
    return BootResult::Acknowledged;
}
