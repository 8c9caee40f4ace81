// SPDX-License-Identifier: GPL-3.0-or-later
// The phone's list and its undo history against the virtual phone: a read replaces both, Exit
// clears the history, and what was read or written carries no edited mark.
#include "ListEditing.h"
#include "WindowDriver.h"

#include <QCheckBox>
#include <QUndoStack>

namespace {

// A block number the sample image does not hold.
qint16 NumberNotInTheImage() {
    const QList<EepromBlock> image = ReadImage(VirtualPhone::SampleImage());
    qint16 number = 1;
    while (std::any_of(image.cbegin(), image.cend(),
                       [number](const EepromBlock& block) { return block.BlockId == number; }))
        ++number;
    return number;
}

} // namespace

class WindowHistoryTest : public QObject, private WindowDriver {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareFolder(); }
    void init() { FreshImage(); }
    void cleanup() { CloseAll(); }

    void readWriteAndExit();
    void selectedReadUnmarksTheBlocksRead();

private:
    QUndoStack& PhoneHistory() const { return m_window->Editing().History(m_window->PhoneList()); }
    BlockListModel& PhoneModel() const { return m_window->PhoneList().Model(); }
    void SelectPhoneRows(const QList<int>& rows) {
        m_window->PhoneList().Selection().clear();
        for (int row : rows)
            m_window->PhoneList().SelectRow(row);
    }
};

void WindowHistoryTest::readWriteAndExit() {
    QVERIFY(StartPhone());
    NewWindow();
    const qint16 added = NumberNotInTheImage();
    m_window->UserList().Fill({{added, "abc", 1}});
    Click("CopyRightButton"); // before Init the phone's list takes copies as well
    QCOMPARE(PhoneHistory().count(), 1);

    Init();
    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QCOMPARE(PhoneHistory().count(), 0); // its steps were made for blocks no longer there
    QVERIFY(!PhoneModel().HasUnsavedEdits());
    QVERIFY(m_window->PhoneList().Store().FindFirst(added) < 0);

    SelectPhoneRows({0});
    m_dialogs.ConfirmAnswers = {true};
    Click("DeletePhonesButton");
    Click("CopyRightButton");
    QCOMPARE(PhoneHistory().count(), 2);
    const int row = m_window->PhoneList().Store().FindFirst(added);
    QVERIFY(PhoneModel().IsEdited(row));
    m_dialogs.ConfirmRiskAnswers = {true}; // the phone holds the block deleted: erase
    Click("SavePhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QVERIFY(!PhoneModel().HasUnsavedEdits()); // written as it is
    QCOMPARE(PhoneHistory().count(), 2);      // and still undoable in the list

    Click("StartButton"); // Exit
    QCOMPARE(Status(), QStringLiteral("Stopped."));
    QCOMPARE(PhoneHistory().count(), 0);
    QCOMPARE(m_window->PhoneList().Store().FindFirst(added), row); // the list stays
    QVERIFY2(m_phone->Violations().isEmpty(), qPrintable(m_phone->Violations().join(u'\n')));
}

void WindowHistoryTest::selectedReadUnmarksTheBlocksRead() {
    QVERIFY(StartPhone());
    NewWindow();
    Init();
    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    for (int row : {1, 2})
        m_window->Editing().SetVersion(1, row, QStringLiteral("250"));
    QVERIFY(PhoneModel().IsEdited(1) && PhoneModel().IsEdited(2));
    QCOMPARE(PhoneHistory().count(), 2);

    SelectPhoneRows({1});
    Find<QCheckBox>("Check3")->setChecked(true);
    Click("LoadPhonesButton");
    QCOMPARE(Status(), QStringLiteral("Ready"));
    QVERIFY(!PhoneModel().IsEdited(1)); // read again as the phone holds it
    QVERIFY(PhoneModel().IsEdited(2));
    QCOMPARE(PhoneHistory().count(), 0);
}

QTEST_MAIN(WindowHistoryTest)
#include "tst_window_history.moc"
