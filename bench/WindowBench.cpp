// SPDX-License-Identifier: GPL-3.0-or-later
// The list commands of the real window with 32,767 blocks in each list and the comparison of
// the two lists on: each command is clicked as the user clicks it, and timed until the window
// has taken in the change and painted it.
#include "BenchTable.h"

#include "BlockList.h"
#include "FakeDialogs.h"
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

constexpr int ListSize = MaxRecords;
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
    QList<int> numbers(ListSize + 1);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    numbers.resize(ListSize);
    QList<EepromBlock> blocks;
    for (int number : numbers) {
        QByteArray data(int(random() % (MaxLength + 1)), Qt::Uninitialized);
        for (char& byte : data)
            byte = char(random());
        blocks.append({qint16(number), data, quint8(random())});
    }
    return blocks;
}

QList<EepromBlock> Sorted(QList<EepromBlock> blocks) {
    SortByBlockId(blocks);
    return blocks;
}

// The same numbers with other versions: copying onto them overwrites every one.
QList<EepromBlock> Older(QList<EepromBlock> blocks) {
    for (EepromBlock& block : blocks)
        ++block.BlockVer;
    return blocks;
}

using Step = BenchStep;

// Lets the window take in what happened and paint it.
void Settle() {
    QApplication::processEvents();
    QApplication::processEvents();
}

// Each step is timed until the window has settled after it.
double Median(const Step& prepare, const Step& step) {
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
    WindowBench() : m_random(RandomBlocks()), m_sorted(Sorted(m_random)), m_older(Older(m_sorted)) {
        m_window.resize(1100, 700);
        m_window.show();
        Require(QTest::qWaitForWindowExposed(&m_window), "the window did not show");
        Settle();
    }

    void Run();

private:
    template <typename T> T* Find(const char* name) {
        T* widget = m_window.findChild<T*>(QLatin1String(name));
        Require(widget, name);
        return widget;
    }
    void Click(const char* name) { Find<QAbstractButton>(name)->click(); }
    void Row(const QString& measure, double ms) {
        PrintRow(QStringLiteral("%L1 blocks in the window: ").arg(ListSize) + measure, Millis(ms),
                 QStringLiteral("-"), QString(), QStringLiteral("< 50 ms"), ms < TargetMs);
    }
    void BothFull(const QList<EepromBlock>& user) {
        m_window.PhoneList().Fill(m_sorted);
        m_window.UserList().Fill(user);
    }

    const QList<EepromBlock> m_random;
    const QList<EepromBlock> m_sorted;
    const QList<EepromBlock> m_older;
    FakeDialogs m_dialogs;
    MainForm m_window{{}, &m_dialogs};
};

void WindowBench::Run() {
    BlockList& user = m_window.UserList();
    BlockList& phone = m_window.PhoneList();

    Row(QStringLiteral("copy all to your list, \"Yes for all\""),
        Median(
            [&] {
                BothFull(m_older);
                phone.SelectAll();
                m_dialogs.RewriteAnswers = {PromptAnswer::YesForAll};
            },
            [&] { Click("CopyLeftButton"); }));
    Require(user.Count() == ListSize && user.Store().At(0) == m_sorted.at(0),
            "the copy did not overwrite every block");

    Row(QStringLiteral("copy all into an empty list"), Median(
                                                           [&] {
                                                               BothFull({});
                                                               phone.SelectAll();
                                                           },
                                                           [&] { Click("CopyLeftButton"); }));
    Require(user.Count() == ListSize, "the copy did not append every block");

    Row(QStringLiteral("select all"),
        Median([&] { BothFull(m_sorted); }, [&] { Click("SelectAllUsersButton"); }));

    Row(QStringLiteral("delete all"), Median(
                                          [&] {
                                              BothFull(m_sorted);
                                              user.SelectAll();
                                              m_dialogs.ConfirmAnswers = {true};
                                          },
                                          [&] { Click("DeleteUsersButton"); }));
    Require(user.Count() == 0, "the delete left blocks behind");

    Row(QStringLiteral("undo of delete all"),
        Median(
            [&] {
                BothFull(m_sorted);
                user.SelectAll();
                m_dialogs.ConfirmAnswers = {true};
                Click("DeleteUsersButton");
            },
            [&] {
                QTest::keyClick(Find<QTableView>("UserEEPList"), Qt::Key_Z, Qt::ControlModifier);
            }));
    Require(user.Count() == ListSize, "the undo did not bring the blocks back");

    auto* header = Find<QTableView>("UserEEPList")->horizontalHeader();
    Row(QStringLiteral("sort by ID (random order)"),
        Median([&] { BothFull(m_random); },
               [&] { emit header->sectionClicked(BlockListModel::IdColumn); }));
    Require(user.Store().At(0).BlockId == m_sorted.at(0).BlockId, "the sort left another order");

    auto* find = Find<QLineEdit>("UserFind");
    Row(QStringLiteral("filter \"5000-5100, 300\""),
        Median(
            [&] {
                find->clear();
                BothFull(m_sorted);
            },
            [&] { find->setText(QStringLiteral("5000-5100, 300")); }));
    Row(QStringLiteral("filter by words of the description"),
        Median(
            [&] {
                find->clear();
                BothFull(m_sorted);
            },
            [&] { find->setText(QStringLiteral("block 12")); }));
    Row(QStringLiteral("clear the filter"), Median(
                                                [&] {
                                                    BothFull(m_sorted);
                                                    find->setText(QStringLiteral("5000-5100"));
                                                },
                                                [&] { find->clear(); }));
}

} // namespace

// A description for every number, so that words find blocks as they would in a real list.
void WriteDescriptions() {
    QFile file(DescriptionFileName);
    Require(file.open(QIODevice::WriteOnly), "cannot write eeprom.dsc");
    for (int number = 0; number <= ListSize; ++number)
        file.write(
            QStringLiteral("%1\r\nTuning values of block %1\r\n8\r\n").arg(number).toLatin1());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir folder;
    Require(folder.isValid() && QDir::setCurrent(folder.path()), "no folder to work in");
    WriteDescriptions();
    WindowBench bench;
    bench.Run();
    return 0;
}
