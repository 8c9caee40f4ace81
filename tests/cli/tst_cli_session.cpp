// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's phone session on its own thread with the phone behind a fake port: Init, the
// work and Exit, and what a signal does meanwhile.
#include "CliPhoneSession.h"
#include "CliSupport.h"
#include "Requests.h"
#include "ServicePhone.h"

#include <QTest>
#include <QTextStream>

#include <csignal>

class CliSessionTest : public QObject {
    Q_OBJECT

private slots:
    void theFirstSignalLetsThePhoneOut_data();
    void theFirstSignalLetsThePhoneOut();
};

void CliSessionTest::theFirstSignalLetsThePhoneOut_data() {
    QTest::addColumn<int>("signal");      // 0: none
    QTest::addColumn<bool>("duringRead"); // else as the work begins
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("asked"); // BlockInfoQuery requests
    QTest::newRow("no signal") << 0 << true << int(ExitSuccess) << 5;
    QTest::newRow("SIGINT as the work begins") << int(SIGINT) << false << 128 + SIGINT << 0;
    // Stopped after the block being read: the read ends, then the phone leaves service mode.
    QTest::newRow("SIGINT during a read") << int(SIGINT) << true << 128 + SIGINT << 2;
    QTest::newRow("SIGTERM during a read") << int(SIGTERM) << true << 128 + SIGTERM << 2;
}

void CliSessionTest::theFirstSignalLetsThePhoneOut() {
    QFETCH(int, signal);
    QFETCH(bool, duringRead);
    QFETCH(int, status);
    QFETCH(int, asked);
    ServicePhone phone;
    for (qint16 id : {1, 2, 5000})
        phone.Blocks.Blocks[id] = Block(id, 25);
    phone.Blocks.HighestLite = 3;
    phone.Blocks.HighestFull = 5000;
    QList<QByteArray> requests; // on the session's thread, read once it has ended
    phone.OnRequest = [&requests](const QByteArray& written) { requests.append(written); };
    // The second BlockInfoQuery: block 1 is being read.
    phone.Blocks.OnRequest = [&phone, signal](quint8 subCode) {
        if (signal != 0 && subCode == 0x05 && phone.Blocks.InfoAsked.size() == 1)
            std::raise(signal);
    };
    CliPhoneSettings settings;
    settings.Port = QStringLiteral("COM1");
    settings.WaitSeconds = 5;
    settings.Bounds = TestBounds();
    settings.MakePort = [&phone] {
        auto* port = new FakePhonePort;
        port->SetResponder([&phone](const QByteArray& written) { return phone.Answer(written); });
        return port;
    };
    QString printed;
    QTextStream stream(&printed);
    {
        ProgressReport report(stream, false, Verbosity::Normal);
        const int ended = RunPhoneSession(settings, report, [&](CliPhoneSession& session) {
            if (signal != 0 && !duringRead)
                std::raise(signal);
            if (duringRead)
                ReadAllPhoneBlocks(session.Link(),
                                   session.Progress("Reading", ProgressUnit::Numbers));
            return ExitSuccess;
        });
        QCOMPARE(ended, status);
    }
    QCOMPARE(phone.Blocks.InfoAsked.size(), asked);
    // The phone has left service mode whatever came.
    QCOMPARE(requests.last(), ShortRequest(Queries::ExitQuery));
    if (signal != 0)
        QVERIFY2(printed.contains(
                     QStringLiteral("interrupted by %1; stopped after the current step; the "
                                    "phone has left service mode")
                         .arg(signal == SIGINT ? "SIGINT" : "SIGTERM")),
                 qPrintable(printed));
}

QTEST_GUILESS_MAIN(CliSessionTest)
#include "tst_cli_session.moc"
