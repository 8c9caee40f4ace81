// SPDX-License-Identifier: GPL-3.0-or-later
// The full 32,767-block store: each list and file operation of the program and the undo of the
// largest steps, timed with a table view attached as in the window, beside the straightforward
// reference algorithms.
#include "BenchTable.h"
#include "ReferenceLists.h"

#include "BlockList.h"
#include "CopyFiles.h"
#include "DeleteSelected.h"
#include "FakeDialogs.h"
#include "ListCommands.h"
#include "UserCopies.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <random>

namespace {

constexpr int StoreSize = MaxRecords;
constexpr unsigned Seed = 20240611;
constexpr int MaxLength = 64;
constexpr int Repeats = 5;
constexpr double TargetMs = 100;

// The same set of numbers in each list, so that the program and the reference work on equal input
// and their results can be compared.
struct Sample {
    QList<EepromBlock> FileOrder; // distinct numbers in random order
    QList<EepromBlock> Sorted;
    QList<EepromBlock> Older; // the same numbers, other versions: a copy overwrites them all
    QList<BlockDescription> Descriptions; // one per number, ascending
};

// The generator starts from a fixed seed, so a repeated run with the same build makes the same
// blocks.
Sample MakeSample() {
    std::mt19937 random(Seed);
    // One number more than needed is shuffled and the last one dropped: the store has StoreSize
    // different numbers out of 0 to StoreSize, with one gap at a random place.
    QList<int> numbers(StoreSize + 1);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    numbers.resize(StoreSize);
    Sample sample;
    for (int number : numbers) {
        // Lengths run from 0 to 64, so blocks without data occur too.
        QByteArray data(int(random() % (MaxLength + 1)), Qt::Uninitialized);
        for (char& byte : data)
            byte = char(random());
        sample.FileOrder.append({qint16(number), data, quint8(random())});
    }
    sample.Sorted = sample.FileOrder;
    std::sort(sample.Sorted.begin(), sample.Sorted.end(),
              [](const EepromBlock& a, const EepromBlock& b) { return a.BlockId < b.BlockId; });
    sample.Older = sample.Sorted;
    for (EepromBlock& block : sample.Older)
        ++block.BlockVer;
    // Taken from the sorted blocks, which makes the table ascending. In a fill from Sorted, the
    // reference look-up for the k-th block thus scans k entries.
    for (const EepromBlock& block : sample.Sorted)
        sample.Descriptions.append(
            {block.BlockId, qint16(block.Data.size()),
             QStringLiteral("Tuning values of block %1").arg(block.BlockId)});
    return sample;
}

// Ends the program on a false condition in every build, unlike assert. Most calls stand after a
// timing and check that the timed work gave the right result.
void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "store bench: %s\n", what);
        std::exit(1);
    }
}

// A list as the window shows it: the model and its selection in a table view.
class ShownList {
public:
    explicit ShownList(const BlockDescriptions* descriptions) : List(descriptions) {
        m_view.setModel(&List.Model());
        // The selection model has to come after the model, because setModel gives the view a new
        // selection model of its own.
        m_view.setSelectionModel(&List.Selection());
        m_view.setSelectionBehavior(QAbstractItemView::SelectRows);
        m_view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_view.horizontalHeader()->setStretchLastSection(true);
        m_view.resize(460, 190);
        m_view.show();
        Settle();
    }
    // Lets the view take in the changes and paint them.
    static void Settle() { QCoreApplication::processEvents(); }

    // Declared before the view, so it is destroyed after it: the view never outlives the model and
    // selection it points to.
    BlockList List;

private:
    QTableView m_view;
};

using Step = BenchStep;

double TimeOurs(const Step& prepare, const Step& step) {
    // With five runs the third smallest time counts: 9, 7, 30, 8 and 7 ms give 8 ms, and one slow
    // run does not move the figure.
    return MedianTime(Repeats, prepare, step);
}

// The checks compare block numbers and their order through this; data and versions are not looked
// at.
QList<qint16> Numbers(const QList<EepromBlock>& blocks) {
    QList<qint16> numbers;
    for (const EepromBlock& block : blocks)
        numbers.append(block.BlockId);
    return numbers;
}

// One table row in milliseconds. A Reference left at 0 means that there is nothing to compare
// with.
struct Figures {
    QString Measure;
    double Ours = 0;
    double Reference = 0;
};

class StoreBench {
public:
    // The sample is kept by reference and must outlive the bench. The input copy is written in
    // random order, so opening it includes putting the blocks in order.
    StoreBench(const Sample& sample, const QString& folder)
        : m_sample(sample), m_input(folder + QStringLiteral("/store.eep")),
          m_output(folder + QStringLiteral("/saved.eep")) {
        m_descriptions.SetEntries(sample.Descriptions);
        Require(WriteEepromFile(m_input, sample.FileOrder).Ok(), "cannot write the input copy");
    }

    // Must run before RunReference, which fills in the first six of these rows by their index.
    QList<Figures> RunOurs();
    void RunReference(QList<Figures>& figures);

private:
    const Sample& m_sample;
    const QString m_input;
    const QString m_output;
    BlockDescriptions m_descriptions;
};

QList<Figures> StoreBench::RunOurs() {
    ShownList shown(&m_descriptions);
    ShownList other(&m_descriptions);
    BlockList& list = shown.List;
    QList<Figures> figures;
    const Step none = [] {};

    OpenOutcome opened;
    // Each run replaces opened, so the check below sees the result of the last one.
    figures.append({QStringLiteral("open .eep copy"),
                    TimeOurs(none, [&] { opened = OpenUserCopies({m_input}, {}); })});
    Require(opened.Outcome.Ok() && Numbers(opened.Blocks) == Numbers(m_sample.Sorted),
            "open gave other blocks");

    // Settling inside the preparation keeps the painting of the emptied list out of the timed
    // fill. The timed steps on a shown list settle as well, so their own repainting is part of the
    // figure.
    const Step empty = [&] {
        list.Fill({});
        ShownList::Settle();
    };
    figures.append({QStringLiteral("fill list"), TimeOurs(empty, [&] {
                        list.Fill(m_sample.Sorted);
                        ShownList::Settle();
                    })});

    // Refilled before each run; otherwise only the first of the five would meet the random order.
    const Step unsorted = [&] {
        list.Fill(m_sample.FileOrder);
        ShownList::Settle();
    };
    figures.append({QStringLiteral("sort by ID (random order)"), TimeOurs(unsorted, [&] {
                        list.ColumnClick(BlockListModel::IdColumn);
                        ShownList::Settle();
                    })});
    Require(Numbers(list.Store().Blocks()) == Numbers(m_sample.Sorted), "sort gave another order");

    FakeDialogs dialogs;
    // The log is cleared and the one answer set again for each run. The check after the timing
    // thus counts the questions of the last run alone, and "Yes for all" must have needed just
    // one.
    const Step bothFull = [&] {
        other.List.Fill(m_sample.Sorted);
        other.List.SelectAll();
        list.Fill(m_sample.Sorted);
        ShownList::Settle();
        dialogs.Log.clear();
        dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
    };
    figures.append({QStringLiteral("copy all, \"Yes for all\""), TimeOurs(bothFull, [&] {
                        CopySelectedBlocks(other.List, list, UserListSuffix, dialogs);
                        ShownList::Settle();
                    })});
    Require(list.Count() == StoreSize && dialogs.AskedOf(QStringLiteral("rewrite")).size() == 1,
            "copy asked more than once or changed the count");

    // The delete empties the list, so each run needs it filled and selected anew, with one
    // confirmation ready.
    const Step allSelected = [&] {
        list.Fill(m_sample.Sorted);
        list.SelectAll();
        ShownList::Settle();
        dialogs.ConfirmAnswers = {true};
    };
    figures.append({QStringLiteral("delete all selected"), TimeOurs(allSelected, [&] {
                        DeleteSelected(list, dialogs);
                        ShownList::Settle();
                    })});
    Require(list.Count() == 0, "delete left blocks behind");

    figures.append({QStringLiteral("save .eep copy"), TimeOurs(none, [&] {
                        Require(SaveUserCopies(m_output, m_sample.Sorted, false).Ok(),
                                "save failed");
                    })});

    // Undo gives back what the copy or the delete changed: every block of the list.
    std::optional<ListStep> step;
    // The list is filled with the older versions after bothFull, so the copy really changes each
    // block and the undo has all of them to put back. The copy is part of the untimed preparation.
    const Step copied = [&] {
        bothFull();
        list.Fill(m_sample.Older);
        ShownList::Settle();
        step = CopySelectedBlocks(other.List, list, UserListSuffix, dialogs);
        ShownList::Settle();
    };
    figures.append({QStringLiteral("undo of copy all, \"Yes for all\""), TimeOurs(copied, [&] {
                        step->Undo(list);
                        ShownList::Settle();
                    })});
    Require(step->ChangedBlocks() == StoreSize && list.Count() == StoreSize,
            "undo of the copy gave other blocks");
    // The delete also happens before the clock starts; its step replaces the one left by the copy.
    const Step deleted = [&] {
        allSelected();
        step = DeleteSelected(list, dialogs);
        ShownList::Settle();
    };
    figures.append({QStringLiteral("undo of delete all"), TimeOurs(deleted, [&] {
                        step->Undo(list);
                        ShownList::Settle();
                    })});
    Require(list.Count() == StoreSize, "undo of the delete left blocks out");
    return figures;
}

// Each operation runs once, as most of them take time that grows with the square of the store.
// Results go to fixed positions: 0 open, 1 fill, 2 sort, 3 copy, 4 delete, 5 save. A new row in
// RunOurs ahead of the undo rows would shift them.
void StoreBench::RunReference(QList<Figures>& figures) {
    std::mt19937 random(Seed);
    const QList<BlockDescription>& table = m_sample.Descriptions;
    const int last = StoreSize - 1;

    Reference::Store opened;
    // Opening here means reading, merging into an empty store and sorting, all three within the
    // time.
    figures[0].Reference = TimeOnce([&] {
        Reference::Store read;
        Require(Reference::ReadEepromFile(m_input, read), "reference read failed");
        Reference::MergeByNumber(opened, read);
        Reference::QuickSortBlocks(0, last, opened, random);
    });
    Require(Numbers(opened) == Numbers(m_sample.Sorted), "reference open gave other blocks");

    Reference::List list;
    figures[1].Reference = TimeOnce([&] { Reference::Fill(list, m_sample.Sorted, table); });

    Reference::Store store = m_sample.FileOrder;
    // The sort moves the records only, so the rows are rebuilt from the store afterwards and that
    // counts too.
    figures[2].Reference = TimeOnce([&] {
        Reference::QuickSortBlocks(0, last, store, random);
        Reference::Fill(list, store, table);
    });
    Require(Numbers(store) == Numbers(m_sample.Sorted), "reference sort gave another order");

    Reference::List source;
    Reference::Fill(source, m_sample.Sorted, table);
    source.Selected.fill(true);
    // Target rows and store are set up from the same sorted blocks, because CopySelected uses a
    // row's index for both.
    Reference::Fill(list, m_sample.Sorted, table);
    store = m_sample.Sorted;
    figures[3].Reference = TimeOnce([&] {
        // 3 is CopySelected's answer for "yes for all", so this runs once and the remaining
        // clashes are overwritten unasked.
        Reference::CopySelected(source, m_sample.Sorted, list, store,
                                [](const QString&) { return 3; });
    });
    Require(store.size() == StoreSize, "reference copy changed the count");

    // Works on the list and store the copy has left, so it has to follow it.
    list.Selected.fill(true);
    figures[4].Reference = TimeOnce([&] { Reference::DeleteSelected(list, store); });
    Require(store.isEmpty() && list.Rows.isEmpty(), "reference delete left blocks behind");

    figures[5].Reference = TimeOnce([&] {
        Require(Reference::WriteEepromFile(m_output, m_sample.Sorted), "reference save failed");
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    Require(folder.isValid(), "no temporary folder");
    const Sample sample = MakeSample();
    StoreBench bench(sample, folder.path());

    QList<Figures> figures = bench.RunOurs();
    // Peak memory never goes down again within a process, so it is read before the reference part
    // can raise it. The sample blocks are included.
    const double ourPeak = PeakMegabytes();
    bench.RunReference(figures);

    const QString size = QStringLiteral("%L1 blocks: ").arg(StoreSize);
    for (const Figures& f : figures) {
        // The reference has no undo: those rows stand alone.
        const bool compared = f.Reference > 0;
        // A ratio below 1 means that the program is faster: 5 ms against 500 ms prints 0.01x. The
        // target applies to the program's time alone, so the undo rows get a verdict as well.
        PrintRow(size + f.Measure, Millis(f.Ours),
                 compared ? Millis(f.Reference) : QStringLiteral("-"),
                 compared ? Ratio(f.Ours / f.Reference) : QString(), QStringLiteral("< 100 ms"),
                 f.Ours < TargetMs);
    }
    PrintRow(QStringLiteral("peak memory, store run (Dravemot's part)"),
             QStringLiteral("%1 MB").arg(ourPeak, 0, 'f', 1),
             QStringLiteral("%1 MB whole run").arg(PeakMegabytes(), 0, 'f', 1), QString(),
             QStringLiteral("< 100 MB"), ourPeak < 100);
    return 0;
}
