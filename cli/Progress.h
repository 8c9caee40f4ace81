// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EepromBlock.h" // BlocksText()

#include <QString>
#include <QTextStream>

#include <functional>
#include <optional>

// How much a phone command tells on standard error besides its errors and warnings.
enum class Verbosity {
    Quiet,   // -q: no progress, no summary
    Normal,  // progress and a summary
    Verbose, // -v: also one line per block
};

// "Reading  145 blocks found, 437 of 900 block numbers asked  48%  46 block numbers/s  about
// 10 s left", "Writing  3 of 300 blocks  1%": the phase, the blocks found (a read that asks
// for numbers counts them), the count in its unit, the share done, the rate once a second has
// passed and the time left once two have.
QString ProgressText(const QString& phase, int value, int maximum, const QString& unit,
                     std::optional<int> found, qint64 elapsedMs);

// "Scanning /dev/ttyUSB0: switch the phone on in its boot loader (57 s left)": the wait for
// the boot loader, probedMs into it, with the whole seconds it has left of boundMs.
QString ScanningText(const QString& port, qint64 boundMs, qint64 probedMs);

// "15.1 s": how long a command took.
QString DurationText(qint64 ms);

// The marks that begin the lines a report writes for a parent dravemot-cli, one that runs
// several phones and draws their progress itself (see ReportToParent()). Notes and errors come
// unmarked.
namespace ParentMark {
inline constexpr QChar State = u'\x01';   // the line a terminal would show, as it changes
inline constexpr QChar Tenth = u'\x02';   // the line printed every 10% elsewhere
inline constexpr QChar Summary = u'\x03'; // the summary at the end
inline constexpr QChar Block = u'\x04';   // a block done, for -v
} // namespace ParentMark

// Every ProgressReport made after this writes for a parent dravemot-cli: each state of the
// line, each 10% line, each block line and the summary on a line of its own with its mark,
// notes as they are.
void ReportToParent();

// Progress and notes of a phone command on standard error. On a terminal the state of the
// command is one line redrawn in place (the start steps, then the progress of each phase);
// elsewhere each start step is left out and a phase prints a plain line every 10% and at
// its end. Notes always get lines of their own.
class ProgressReport {
public:
    // clockMs: a steady clock in milliseconds; tests give their own.
    ProgressReport(QTextStream& stream, bool terminal, Verbosity verbosity,
                   std::function<qint64()> clockMs = {});
    ~ProgressReport() { EndLine(); }
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    Verbosity Level() const { return m_verbosity; }
    // A start step ("Scanning..."): shown on a terminal only.
    void Step(const QString& text);
    // A new phase: "Reading" in "block numbers" counting the blocks found, or in "blocks".
    void BeginPhase(const QString& phase, const QString& unit, bool countsFound);
    void Show(int value, int maximum);
    // A block of the phase is done; verbose, its line is printed.
    void BlockDone(const QString& line);
    // A line of its own, whatever the verbosity: warnings and what the user must know.
    void Note(const QString& line);
    // The one-line summary at the end, unless quiet.
    void Summary(const QString& line);
    // Ends a line being redrawn, so that the next text starts on a line of its own.
    void EndLine();

private:
    void Redraw(const QString& text);
    // Prints the line where the line being redrawn is, and that one again below it.
    void Above(const QString& line);

    QTextStream& m_stream;
    bool m_terminal;
    bool m_forParent;
    Verbosity m_verbosity;
    QString m_phase;
    QString m_unit;
    std::optional<int> m_found;
    std::function<qint64()> m_clockMs;
    qint64 m_phaseStartMs = 0;
    std::optional<qint64> m_drawnMs; // when the progress was last drawn in this phase
    int m_lastTenth = 0;             // elsewhere than a terminal: the last 10% step printed
    QString m_shown;                 // the line being redrawn; empty when none is open
};
