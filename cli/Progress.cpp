// SPDX-License-Identifier: GPL-3.0-or-later
#include "Progress.h"

#include "CliSupport.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

// A terminal is redrawn at most this often; the end of a phase is always shown.
constexpr qint64 RedrawMs = 100;
// Before this the rate and the time left would be guesses.
constexpr qint64 RateAfterMs = 1000;
// Later than RateAfterMs, so between one and two seconds a line shows the rate without a time
// left.
constexpr qint64 TimeLeftAfterMs = 2000;

// Copied by each ProgressReport as it is constructed: a report made before ReportToParent() keeps
// writing for a terminal or a plain log. Nothing sets it back.
bool forParent = false;

// One decimal below 10, none from there on: 3.14 gives "3.1" and 46.4 gives "46".
QString RateText(double perSecond, const QString& unit) {
    return QString::number(perSecond, 'f', perSecond < 10 ? 1 : 0) + u' ' + unit +
           QStringLiteral("/s");
}

// Seconds are rounded up and never shown below 1; from 60 on, whole minutes are rounded to the
// nearest, so 89 s reads "about 1 min" and 90 s "about 2 min".
QString TimeLeftText(double seconds) {
    if (seconds < 60)
        return QStringLiteral("about %1 s left").arg(qMax(1, int(std::ceil(seconds))));
    return QStringLiteral("about %1 min left").arg(int(std::lround(seconds / 60)));
}

} // namespace

// With 437 of 900 after 9400 ms: 43700 / 900 is cut to 48%, 437 / 9.4 gives 46 a second, and 9.4 *
// 463 / 437 = 9.96 is rounded up to 10 s left. A value of 0 gets neither rate nor time left, which
// also keeps it from being a divisor.
QString ProgressText(const QString& phase, int value, int maximum, const QString& unit,
                     std::optional<int> found, qint64 elapsedMs) {
    const QString count = QStringLiteral("%1 of %2 %3").arg(value).arg(maximum).arg(unit);
    QStringList parts = {
        phase, found ? QStringLiteral("%1 found, %2 asked").arg(BlocksText(*found), count) : count};
    if (maximum > 0)
        parts.append(QStringLiteral("%1%").arg(qint64(value) * 100 / maximum));
    const double seconds = double(elapsedMs) / 1000.0;
    if (value > 0 && elapsedMs >= RateAfterMs)
        parts.append(RateText(value / seconds, unit));
    if (value > 0 && value < maximum && elapsedMs >= TimeLeftAfterMs)
        parts.append(TimeLeftText(seconds * (maximum - value) / value));
    return parts.join(QStringLiteral("  "));
}

QString ScanningText(const QString& port, qint64 boundMs, qint64 probedMs) {
    // Adding 999 rounds up, so the last millisecond still reads as 1 s; at the bound or past it
    // the result is 0.
    const qint64 secondsLeft = qMax<qint64>(0, boundMs - probedMs + 999) / 1000;
    return QStringLiteral("Scanning %1: switch the phone on in its boot loader (%2 s left)")
        .arg(Printable(port))
        .arg(secondsLeft);
}

QString DurationText(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

void ReportToParent() {
    forParent = true;
}

// A report for the parent is never a terminal one, whatever the caller passes, so the two modes
// exclude each other. The stream is held by reference and must outlive the report, whose
// destructor may still write to it.
ProgressReport::ProgressReport(QTextStream& stream, bool terminal, Verbosity verbosity,
                               std::function<qint64()> clockMs)
    : m_stream(stream), m_terminal(terminal && !forParent), m_forParent(forParent),
      m_verbosity(verbosity), m_clockMs(std::move(clockMs)) {
    if (!m_clockMs) {
        // The clock starts at its first call and is kept in the lambda, hence mutable. Only
        // differences between readings are used, so where zero lies does not matter.
        m_clockMs = [clock = QElapsedTimer()]() mutable {
            if (!clock.isValid())
                clock.start();
            return clock.elapsed();
        };
    }
}

void ProgressReport::Step(const QString& text) {
    if ((m_terminal || m_forParent) && m_verbosity != Verbosity::Quiet && text != m_shown)
        Redraw(text);
}

void ProgressReport::BeginPhase(const QString& phase, const QString& unit, bool countsFound) {
    m_phase = phase;
    m_unit = unit;
    m_found = countsFound ? std::optional(0) : std::nullopt;
    m_lastTenth = 0;
    m_phaseStartMs = m_clockMs();
    // Lets the first Show() of the phase draw at once, even within RedrawMs of the last phase's
    // final line.
    m_drawnMs.reset();
}

void ProgressReport::Show(int value, int maximum) {
    if (m_verbosity == Verbosity::Quiet || maximum <= 0)
        return;
    const qint64 now = m_clockMs();
    // A lambda, so that the text is only built for calls that print it.
    const auto text = [&] {
        return ProgressText(m_phase, value, maximum, m_unit, m_found, now - m_phaseStartMs);
    };
    if (m_terminal || m_forParent) {
        if (value == maximum || !m_drawnMs || now - *m_drawnMs >= RedrawMs) {
            Redraw(text());
            m_drawnMs = now;
        }
        // A parent gets both kinds of line, so only a terminal stops here.
        if (m_terminal)
            return;
    }
    // A stop sets the progress back to 0: that is no step forward.
    const int tenth = int(qint64(value) * 10 / maximum);
    // A jump over several tenths prints one line: with 3 blocks the steps are 3, 6 and 10. A lower
    // value leaves m_lastTenth alone, so no tenth is printed twice in a phase.
    if (tenth > m_lastTenth) {
        m_lastTenth = tenth;
        if (m_forParent)
            m_stream << ParentMark::Tenth;
        m_stream << text() << Qt::endl;
    }
}

// Counts at every verbosity; the new count appears with the next Show() that prints.
void ProgressReport::BlockDone(const QString& line) {
    if (m_found)
        ++*m_found;
    if (m_verbosity == Verbosity::Verbose)
        Above(m_forParent ? ParentMark::Block + line : line);
}

void ProgressReport::Note(const QString& line) {
    Above(ToolName + QStringLiteral(": ") + line);
}

void ProgressReport::Summary(const QString& line) {
    if (m_verbosity == Verbosity::Quiet)
        return;
    EndLine();
    if (m_forParent)
        m_stream << ParentMark::Summary;
    m_stream << ToolName << ": " << line << Qt::endl;
}

void ProgressReport::EndLine() {
    if (m_shown.isEmpty())
        return;
    if (m_forParent) { // the parent keeps the line
        m_shown.clear();
        return;
    }
    m_stream << Qt::endl;
    m_shown.clear();
}

void ProgressReport::Above(const QString& line) {
    if (m_forParent) {
        m_stream << line << Qt::endl;
        return;
    }
    // Copied because m_shown is cleared before the line is drawn again below the new one.
    const QString shown = m_shown;
    if (!shown.isEmpty())
        m_stream << '\r' << QString(shown.size(), u' ') << '\r';
    m_shown.clear();
    m_stream << line << Qt::endl;
    if (!shown.isEmpty())
        Redraw(shown);
}

void ProgressReport::Redraw(const QString& text) {
    if (m_forParent) {
        m_stream << ParentMark::State << text << Qt::endl;
        m_shown = text;
        return;
    }
    // Spaces over what a longer line before left behind.
    const qsizetype longer = qMax<qsizetype>(0, m_shown.size() - text.size());
    // No line end is written, so the next redraw can return to the same row; without the flush the
    // text could stay in the buffer.
    m_stream << '\r' << text << QString(longer, u' ') << Qt::flush;
    m_shown = text;
}
