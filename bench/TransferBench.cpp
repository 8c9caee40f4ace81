// The two transfers through the real serial port code against the virtual phone on a
// pseudo-terminal: paced at the line's speed against the wire time of the bytes that
// crossed, and unpaced for the program's own cost per exchange.
#include "BenchTable.h"
#include "VirtualPhone.h"

#include "Identification.h"
#include "PhoneLink.h"
#include "QtSerialPort.h"
#include "ServiceBoot.h"
#include "Transfers.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace {

constexpr int Baud = 57600;
constexpr double BitsPerByte = 10; // start bit, 8 data bits, stop bit
constexpr double TargetWireRatio = 1.03;
constexpr double TargetProcessorShare = 0.03;

[[noreturn]] void Quit(const QString& why) {
    std::fprintf(stderr, "transfer bench: %s\n", qPrintable(why));
    std::exit(1);
}

double LineSeconds(qint64 bytes) {
    return bytes * BitsPerByte / Baud;
}

struct Traffic {
    qint64 Bytes = 0;
    qint64 ReceivedBytes = 0;
    int Exchanges = 0;
    int Reads = 0; // reads that brought bytes: each one a wake-up of the wait

    void Add(const TraceEvent& event) {
        Bytes += event.Bytes.size();
        if (event.Direction == TraceDirection::Sent) {
            ++Exchanges;
        } else {
            ReceivedBytes += event.Bytes.size();
            ++Reads;
        }
    }
    double WireSeconds() const { return LineSeconds(Bytes); }
};

struct Measured {
    Traffic Line;
    double WallSeconds = 0;
    double ProcessorSeconds = 0;
};

// One service-mode session with the virtual phone.
class Session {
public:
    explicit Session(const QStringList& phoneOptions) : m_link(new QtSerialPort) {
        if (!m_phone.Start(phoneOptions))
            Quit(QStringLiteral("the virtual phone did not start"));
        m_link.SetTrace([this](const TraceEvent& event) { m_traffic.Add(event); });
        m_link.Open(m_phone.PortPath());
        if (SendServiceBoot(m_link) != BootResult::Acknowledged)
            Quit(QStringLiteral("the service boot was not acknowledged"));
        PhoneIdentity identity;
        if (IdentifyPhone(m_link, identity) != IdentifyResult::Identified)
            Quit(QStringLiteral("the phone was not identified"));
    }
    ~Session() {
        ExitServiceMode(m_link);
        if (!m_phone.Violations().isEmpty())
            Quit(QStringLiteral("the virtual phone saw violations: ") +
                 m_phone.Violations().join(u'\n'));
    }

    template <typename Transfer> Measured Measure(const Transfer& transfer) {
        m_traffic = {};
        QElapsedTimer wall;
        const double processorBefore = ProcessorSeconds();
        wall.start();
        transfer(m_link);
        return {m_traffic, wall.nsecsElapsed() / 1e9, ProcessorSeconds() - processorBefore};
    }

private:
    VirtualPhone m_phone;
    PhoneLink m_link;
    Traffic m_traffic;
};

struct Transfers {
    Measured Read;
    Measured Write;
};

Transfers RunTransfers(const QStringList& phoneOptions) {
    Session session(phoneOptions);
    QList<EepromBlock> blocks;
    Transfers measured;
    measured.Read = session.Measure([&](PhoneLink& link) {
        FullReadResult read = ReadAllPhoneBlocks(link, {});
        if (read.End != TransferEnd::Finished || read.Blocks.isEmpty())
            Quit(QStringLiteral("the full read did not finish"));
        blocks = read.Blocks;
    });
    measured.Write = session.Measure([&](PhoneLink& link) {
        const auto blockAt = [&](int position) { return std::optional(blocks.at(position)); };
        if (WritePhoneBlocks(link, WriteMode::All, blocks.size(), blockAt, {}) !=
            TransferEnd::Finished)
            Quit(QStringLiteral("the full write did not finish"));
    });
    return measured;
}

QString Seconds(double s) {
    return QStringLiteral("%1 s").arg(s, 0, 'f', 2);
}

void PrintPaced(const QString& name, const Measured& m) {
    const double wire = m.Line.WireSeconds();
    const double share = m.ProcessorSeconds / m.WallSeconds;
    PrintRow(name + QStringLiteral(", paced: wall / wire time"),
             Seconds(m.WallSeconds) + QStringLiteral(" wall"),
             QStringLiteral("%1 wire (%L2 bytes)").arg(Seconds(wire)).arg(m.Line.Bytes),
             Ratio(m.WallSeconds / wire), QStringLiteral("<= 1.03x"),
             m.WallSeconds / wire <= TargetWireRatio);
    PrintRow(name + QStringLiteral(", paced: processor / wall time"),
             Seconds(m.ProcessorSeconds) + QStringLiteral(" processor"),
             Seconds(m.WallSeconds) + QStringLiteral(" wall"),
             QStringLiteral("%1 %").arg(100 * share, 0, 'f', 2), QStringLiteral("<= 3 %"),
             share <= TargetProcessorShare);
    PrintRow(
        name + QStringLiteral(", paced: reads per exchange, processor time per read"),
        QStringLiteral("%1 reads").arg(double(m.Line.Reads) / m.Line.Exchanges, 0, 'f', 1),
        QStringLiteral("%1 us per read").arg(m.ProcessorSeconds / m.Line.Reads * 1e6, 0, 'f', 1),
        QString(), QString(), std::nullopt);
}

void PrintUnpaced(const QString& name, const Measured& m) {
    const int exchanges = m.Line.Exchanges;
    const double wirePerExchange = m.Line.WireSeconds() / exchanges;
    PrintRow(name + QStringLiteral(", unpaced: exchanges per second"),
             QStringLiteral("%L1 /s").arg(exchanges / m.WallSeconds, 0, 'f', 0),
             QStringLiteral("%L1 /s at 57,600 baud").arg(1 / wirePerExchange, 0, 'f', 0), QString(),
             QString(), std::nullopt);
    const double ownPerExchange = m.ProcessorSeconds / exchanges;
    PrintRow(name + QStringLiteral(", unpaced: own processor time per exchange"),
             QStringLiteral("%1 us").arg(ownPerExchange * 1e6, 0, 'f', 1),
             QStringLiteral("%1 us wire").arg(wirePerExchange * 1e6, 0, 'f', 0),
             Ratio(ownPerExchange / wirePerExchange), QString(), std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString image = arguments.value(1, VirtualPhone::SampleImage());
    const QStringList imageOption{QStringLiteral("--image"), image};
    try {
        const Transfers paced = RunTransfers(
            imageOption + QStringList{QStringLiteral("--pace"), QString::number(Baud)});
        const Transfers unpaced = RunTransfers(imageOption);
        PrintPaced(QStringLiteral("full read"), paced.Read);
        PrintPaced(QStringLiteral("full write"), paced.Write);
        PrintUnpaced(QStringLiteral("full read"), unpaced.Read);
        PrintUnpaced(QStringLiteral("full write"), unpaced.Write);
    } catch (const LinkError& error) {
        Quit(error.Message() + QStringLiteral(": ") + error.ReasonText());
    }
    return 0;
}
