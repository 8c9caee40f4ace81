// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceBoot.h"

#include "Frames.h"
#include "Identification.h"
#include "PhoneLink.h"
#include "Requests.h"

#include <QElapsedTimer>
#include <QFile>

#include <algorithm>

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
constexpr const QueryDef& BootProbe = Queries::BootProbe;

// True once the boot loader has answered; only the last byte of each read counts.
bool ProbeAnswered(PhoneLink& link) {
    const QByteArray received = link.ReadBytes(BootProbe);
    return !received.isEmpty() && quint8(received.back()) == Boot::Answer;
}

// A phone left in service mode by an earlier command answers no probe, but the LinkQuery.
bool InServiceMode(PhoneLink& link, bool first) {
    if (first)
        link.TraceNote(BootProbe, QStringLiteral("no answer to the probes: is the phone in service "
                                                 "mode already?"));
    const bool answered = LinkAnswers(link, 1);
    link.SetReadLength(0);
    if (answered)
        link.TraceNote(BootProbe, QStringLiteral("the phone answered the LinkQuery: it is in "
                                                 "service mode already"));
    return answered;
}

// The image, its length and check byte; then the acknowledgement, the oldest byte after it.
QByteArray SendImage(PhoneLink& link, const BootOptions& options) {
    if (options.Sending)
        options.Sending();
    const QByteArray image = ServiceBootImage();
    link.WriteBytes(char(image.size()) + image, BootAck);
    link.SetReadLength(1);
    link.WriteBytes(QByteArray(1, char(Boot::ImageCheck)), BootAck);
    link.TimedPause(link.Bounds().BootPauseMs, BootAck);
    return link.ReadBytes(BootAck);
}

ReplyProblem AcknowledgementProblem(const QByteArray& ack, int pauseMs) {
    if (ack.isEmpty())
        return {LinkFailure::NoReply, QStringLiteral("within %1 ms").arg(pauseMs)};
    const QString got = QStringLiteral("%1").arg(quint8(ack.front()), 2, 16, QChar(u'0'));
    return {LinkFailure::UnexpectedReply,
            QStringLiteral("the boot loader answered %1 instead of A5").arg(got.toUpper())};
}
} // namespace

ProbeResult ProbeBootLoader(PhoneLink& link, const BootOptions& options) {
    const LinkBounds& bounds = link.Bounds();
    QElapsedTimer probing;
    probing.start();
    qint64 checkAtMs = bounds.ServiceModeCheckMs;
    link.SetReadLength(0);
    for (;;) {
        link.WriteBytes(QByteArray(1, char(Boot::Probe)), BootProbe);
        link.TimedPause(bounds.BootPauseMs, BootProbe);
        if (options.ShouldStop && options.ShouldStop())
            return ProbeResult::Stopped;
        if (ProbeAnswered(link))
            return ProbeResult::Answered;
        if (options.ProbeBoundMs && probing.hasExpired(*options.ProbeBoundMs))
            return ProbeResult::NoAnswer;
        if (link.Retrying() && probing.elapsed() >= checkAtMs) {
            if (InServiceMode(link, checkAtMs == bounds.ServiceModeCheckMs))
                return ProbeResult::InServiceMode;
            checkAtMs = probing.elapsed() + bounds.ServiceModeCheckMs;
        }
        if (options.Unanswered)
            options.Unanswered(probing.elapsed());
    }
}

BootResult SendServiceBoot(PhoneLink& link, const BootOptions& options) {
    // The bound counts from the first probe, also after an image sent again.
    QElapsedTimer started;
    started.start();
    const int retries = link.Bounds().Retries;
    for (int tries = 1;; ++tries) {
        BootOptions probing = options;
        if (options.ProbeBoundMs)
            probing.ProbeBoundMs =
                int(std::max<qint64>(0, *options.ProbeBoundMs - started.elapsed()));
        switch (ProbeBootLoader(link, probing)) {
        case ProbeResult::Answered:
            break;
        case ProbeResult::Stopped:
            return BootResult::Stopped;
        case ProbeResult::NoAnswer:
            return BootResult::NoAnswer;
        case ProbeResult::InServiceMode:
            if (tries == 1)
                return BootResult::InServiceMode;
            // The acknowledgement was lost, not the image.
            link.TraceNote(BootAck, QStringLiteral("it took the image after all"));
            link.NoteRecovered(tries - 1);
            return BootResult::Acknowledged;
        }
        const QByteArray ack = SendImage(link, options);
        if (!ack.isEmpty() && quint8(ack.front()) == Boot::Acknowledgement) {
            link.NoteRecovered(tries - 1);
            return BootResult::Acknowledged;
        }
        const ReplyProblem problem = AcknowledgementProblem(ack, link.Bounds().BootPauseMs);
        if (tries > retries)
            link.Fail(BootAck, problem.Reason, problem.Detail, tries);
        link.NoteRetry(BootAck, tries, retries, ReasonText(problem.Reason, problem.Detail));
        // Probe again whatever the answer was: 0x5A, a refused image, has the boot loader wait
        // for probes; a boot loader still short of image bytes takes the probes as image bytes
        // and refuses it too. A phone that took the image answers no probe, but the LinkQuery
        // the probing sends after a while; a LinkQuery sent at once would be image bytes.
    }
}
