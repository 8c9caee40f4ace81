// SPDX-License-Identifier: GPL-3.0-or-later
// The list commands of the real window with 32,767 blocks in each list and the comparison of
// the two lists on: each command is clicked as the user clicks it, and timed until the window
// has taken in the change and painted it.
#include "BenchTable.h"

#include "BlockList.h"
#include "CopyFiles.h"
#include "FakeDialogs.h"
#include "ListEditing.h"
#include "MainForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <random>

namespace {

// Drives a real MainForm whose dialogs are answered by FakeDialogs, so no command waits for a
// person. Run describes each measure as a pair of steps: one brings both lists into a known state,
// the other is the command to be timed. Measure passes the pair to Median, which repeats it and
// lets the window settle after each half, then prints the result against the target. The blocks
// are made once and shared by all measures. main must set the working folder and write the
// descriptions before the window is built.
constexpr int ListSize = MaxRecords;
// A fixed seed gives the same blocks on every run with the same standard library, so timings can
// be compared.
constexpr unsigned Seed = 20240611;
constexpr int MaxLength = 64;
constexpr int Repeats = 5;
constexpr double TargetMs = 50;

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "window bench: %s\n", what);
        std::exit(1);
    }
}

// Distinct numbers in random order, lengths 0 to 64.
QList<EepromBlock> RandomBlocks() {
    std::mt19937 random(Seed);
    // One number more than needed: 0 to 32,767 are shuffled and the last is dropped. The rest are
    // distinct, fit in 16 bits and have one gap at a random place.
    QList<int> numbers(ListSize + 1);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    numbers.resize(ListSize);
    QList<EepromBlock> blocks;
    for (int number : numbers) {
        // The remainder by 65 gives 0 to 64, so empty blocks occur too. The bytes start
        // uninitialized because the loop below sets every one.
        QByteArray data(int(random() % (MaxLength + 1)), Qt::Uninitialized);
        for (char& byte : data)
            byte = char(random());
        blocks.append({qint16(number), data, quint8(random())});
    }
    return blocks;
}

// Works on its own copy, so the caller's list keeps its random order.
QList<EepromBlock> Sorted(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

// The same numbers with other versions: copying onto them overwrites every one.
QList<EepromBlock> Older(QList<EepromBlock> blocks) {
    // A version of 255 wraps to 0, which still differs.
    for (EepromBlock& block : blocks)
        ++block.BlockVer;
    return blocks;
}

using Step = BenchStep;

// Lets the window take in what happened and paint it.
void Settle() {
    // The second pass takes what the handlers of the first left pending, such as a repaint.
    QApplication::processEvents();
    QApplication::processEvents();
}

// Each step is timed until the window has settled after it.
double Median(const Step& prepare, const Step& step) {
    // The preparation settles as well, so that its repainting is not charged to the step that
    // follows.
    return MedianTime(
        Repeats,
        [&] {
            prepare();
            Settle();
        },
        [&] {
            step();
            Settle();
        });
}

class WindowBench {
public:
    // only: the measures whose names hold it, all when empty.
    WindowBench(const QString& folder, QString only)
        : m_random(RandomBlocks()), m_sorted(Sorted(m_random)), m_older(Older(m_sorted)),
          m_copy(folder + QStringLiteral("/copy.eep")),
          m_saved(folder + QStringLiteral("/saved.eep")), m_only(std::move(only)) {
        // The file has to exist before the measure that opens it.
        Require(WriteEepromFile(m_copy, m_random).Ok(), "cannot write the copy to open");
        m_window.resize(1100, 700);
        m_window.show();
        // A window not yet exposed may not paint, and the times would then leave painting out.
        Require(QTest::qWaitForWindowExposed(&m_window), "the window did not show");
        Settle();
    }

    void Run();

private:
    // Looks the widget up by object name and type. A renamed widget or a wrong type ends the
    // program with that name as the message, instead of a null pointer being used.
    template <typename T> T* Find(const char* name) {
        T* widget = m_window.findChild<T*>(QLatin1String(name));
        Require(widget, name);
        return widget;
    }
    // The handlers run before click() returns. A disabled button ignores the call, so the
    // preparation has to leave the button enabled.
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    void Measure(const QString& measure, const Step& prepare, const Step& step) {
        if (!measure.contains(m_only))
            return;
        const double ms = Median(prepare, step);
        PrintRow(QStringLiteral("%L1 blocks in the window: ").arg(ListSize) + measure, Millis(ms),
                 QStringLiteral("-"), QString(), QStringLiteral("< 50 ms"), ms < TargetMs);
    }
    // The phone list is the same in every measure; only the user's list varies. Each repetition
    // starts here, since the step before it has changed the lists.
    void BothFull(const QList<EepromBlock>& user) {
        m_window.PhoneList().Fill(m_sorted);
        m_window.UserList().Fill(user);
        m_window.Editing().MarkSaved(m_window.UserList()); // as opened: an open asks nothing
    }
    // Ctrl is the default modifier, so Key(Qt::Key_Z) sends Ctrl+Z to the user's table.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(Find<QTableView>("UserEEPList"), Qt::Key(key), modifiers);
    }

    // These three are initialized in the order of declaration, each from the one before, so they
    // must stay in this order.
    const QList<EepromBlock> m_random;
    const QList<EepromBlock> m_sorted;
    const QList<EepromBlock> m_older;
    const QString m_copy;
    const QString m_saved;
    const QString m_only;
    // Must stay above the window, which is given its address: the dialogs are then built first and
    // destroyed last.
    FakeDialogs m_dialogs;
    MainForm m_window{{}, &m_dialogs};
};

void WindowBench::Run() {
    BlockList& user = m_window.UserList();
    BlockList& phone = m_window.PhoneList();
    // Also prepares the undo of the copy. The user's blocks have the same numbers but other
    // versions, so every block copied raises the overwrite question, and the answer is supplied
    // anew each time.
    const auto copyAll = [&] {
        BothFull(m_older);
        phone.SelectAll();
        m_dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
    };
    Measure(QStringLiteral("copy all to your list, \"Yes for all\""), copyAll,
            [&] { Click("CopyLeftButton"); });
    Require(user.Count() == ListSize && user.Store().At(0) == m_sorted.at(0),
            "the copy did not overwrite every block");
    // No number is taken in an empty list, so no answer about overwriting is supplied.
    Measure(
        QStringLiteral("copy all into an empty list"),
        [&] {
            BothFull({});
            phone.SelectAll();
        },
        [&] { Click("CopyLeftButton"); });
    // The copy belongs to the preparation, so only the undo is timed.
    Measure(
        QStringLiteral("undo of copy all"),
        [&] {
            copyAll();
            Click("CopyLeftButton");
        },
        [&] { Key(Qt::Key_Z); });
    Measure(
        QStringLiteral("select all"), [&] { BothFull(m_sorted); },
        [&] { Click("SelectAllUsersButton"); });
    // Deleting asks for confirmation, so a yes is laid ready before each repetition.
    const auto allSelected = [&] {
        BothFull(m_sorted);
        user.SelectAll();
        m_dialogs.ConfirmAnswers = {true};
    };
    Measure(QStringLiteral("delete all"), allSelected, [&] { Click("DeleteUsersButton"); });
    Measure(
        QStringLiteral("undo of delete all"),
        [&] {
            allSelected();
            Click("DeleteUsersButton");
        },
        [&] { Key(Qt::Key_Z); });
    // Looked up once here, so that the search for the widget is not part of the timed step.
    auto* header = Find<QTableView>("UserEEPList")->horizontalHeader();
    // The random order is restored before each repetition; otherwise all but the first would sort
    // a sorted list. Emitting the signal reaches the same handlers as a click on the header.
    Measure(
        QStringLiteral("sort by ID (random order)"), [&] { BothFull(m_random); },
        [&] { emit header->sectionClicked(BlockListModel::IdColumn); });
    Measure(
        QStringLiteral("open a copy (.eep, random order)"),
        [&] {
            BothFull({});
            m_dialogs.OpenAnswers = {{m_copy}};
        },
        [&] { Click("LoadUsersButton"); });
    Measure(
        QStringLiteral("save as a copy (.eep)"),
        [&] {
            BothFull(m_sorted);
            m_dialogs.SaveAnswers = {m_saved};
        },
        [&] { Click("SaveUsersButton"); });
    auto* find = Find<QLineEdit>("UserFind");
    // Clears the filter left by the repetition before, so each one starts from the whole list.
    const auto unfiltered = [&] {
        find->clear();
        BothFull(m_sorted);
    };
    Measure(QStringLiteral("filter \"5000-5100, 300\""), unfiltered,
            [&] { find->setText(QStringLiteral("5000-5100, 300")); });
    // Among the descriptions written at start-up, "block 12" occurs in those of 12, 120 to 129,
    // 1200 to 1299 and 12000 to 12999, 1,111 in all.
    Measure(QStringLiteral("filter by words of the description"), unfiltered,
            [&] { find->setText(QStringLiteral("block 12")); });
    Measure(
        QStringLiteral("clear the filter"),
        [&] {
            BothFull(m_sorted);
            find->setText(QStringLiteral("5000-5100"));
        },
        [&] { find->clear(); });
    find->clear();
}

} // namespace

// A description for every number, so that words find blocks as they would in a real list.
void WriteDescriptions() {
    // The name has no folder, so the file lands in the working folder, which main has already set
    // to the temporary one.
    QFile file(DescriptionFileName);
    Require(file.open(QIODevice::WriteOnly), "cannot write eeprom.dsc");
    // Runs up to and including ListSize, which also covers the number RandomBlocks drops. Each
    // entry is three lines, number, text and length, and the single arg() fills both places of the
    // number. The length is 8 whatever the block really holds.
    for (int number = 0; number <= ListSize; ++number)
        file.write(
            QStringLiteral("%1\r\nTuning values of block %1\r\n8\r\n").arg(number).toLatin1());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    // The window's files are kept out of the user's own folders by moving here first; both calls
    // below depend on it.
    Require(folder.isValid() && QDir::setCurrent(folder.path()), "no folder to work in");
    WriteDescriptions();
    WindowBench bench(folder.path(), argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    bench.Run();
    return 0;
}
