// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a screen reader sees it: the accessibility tree walked from the window down, in
// every state of the phone. Every control that takes input has a name of its own that says its
// side and what it does, tables are named after their headings, empty labels carry no name and
// controls that never show are not in the tree. Real widgets, offscreen.
#include "WindowTestKit.h"

#include <QAccessible>
#include <QTest>

namespace {

struct Node {
    QAccessible::Role Role;
    QString Name;
    QString ObjectName;
    bool Interactive;
};

bool TakesInput(const QAccessibleInterface* node) {
    switch (node->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Table:
    case QAccessible::MenuItem:
        return true;
    case QAccessible::StaticText: // a label whose text can be selected takes no input
        return false;
    default:
        return node->state().focusable;
    }
}

// Every node that shows, the window's own first; a table's cells and headers are its own.
void Walk(QAccessibleInterface* node, QList<Node>& nodes) {
    if (!node || node->state().invisible)
        return;
    const QObject* object = node->object();
    nodes.append({node->role(), node->text(QAccessible::Name),
                  object ? object->objectName() : QString(), TakesInput(node)});
    if (node->role() == QAccessible::Table)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        Walk(node->child(i), nodes);
}

// Every node, shown or not.
void WalkAll(QAccessibleInterface* node, QStringList& names) {
    if (!node)
        return;
    names.append(node->text(QAccessible::Name));
    if (node->role() == QAccessible::Table)
        return;
    for (int i = 0; i < node->childCount(); ++i)
        WalkAll(node->child(i), names);
}

} // namespace

class AccessibilityTest : public QObject, public WindowTestKit {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyControlHasANameOfItsOwn_data();
    void everyControlHasANameOfItsOwn();
    void namesSayTheSideAndTheAction();
    void emptyAndNeverShownControlsSayNothing();

private:
    QList<Node> Tree() const {
        QList<Node> nodes;
        Walk(QAccessible::queryAccessibleInterface(m_window.get()), nodes);
        return nodes;
    }
    QString NameOf(const char* objectName) const {
        return QAccessible::queryAccessibleInterface(Find<QObject>(objectName))
            ->text(QAccessible::Name);
    }

    QTemporaryDir m_workDir;
};

void AccessibilityTest::initTestCase() {
    EnterWorkFolder(m_workDir);
}

void AccessibilityTest::init() {
    m_dialogs = FakeDialogs();
    NewWindow(StartOptions{QStringLiteral("/dev/ttyUSB0"), {}});
    m_window->UserList().Fill(Blocks({1, 2}));
    m_window->PhoneList().Fill(Blocks({1, 3}));
}

void AccessibilityTest::cleanup() {
    m_window.reset();
    QCOMPARE(m_dialogs.Unscripted, 0);
}

void AccessibilityTest::everyControlHasANameOfItsOwn_data() {
    QTest::addColumn<PhoneState>("state");
    for (int state = int(PhoneState::StartUp); state <= int(PhoneState::TransferStopped); ++state)
        QTest::addRow("state %d", state) << PhoneState(state);
}

// "Load", "Save", "Delete", "Select all" and "Use selected" were there twice with the same name,
// the tables had none, and the port list was named by the port chosen.
void AccessibilityTest::everyControlHasANameOfItsOwn() {
    QFETCH(PhoneState, state);
    ShowPhoneState(state, false);
    QHash<QString, QString> named; // name, the control it names
    int interactive = 0;
    for (const Node& node : Tree()) {
        if (!node.Interactive)
            continue;
        ++interactive;
        QVERIFY2(!node.Name.trimmed().isEmpty(),
                 qPrintable(node.ObjectName + QStringLiteral(" has no name")));
        QVERIFY2(!named.contains(node.Name),
                 qPrintable(QStringLiteral("\"%1\" names both %2 and %3")
                                .arg(node.Name, named.value(node.Name), node.ObjectName)));
        named.insert(node.Name, node.ObjectName);
    }
    QVERIFY2(interactive >= 20, qPrintable(QString::number(interactive)));
}

void AccessibilityTest::namesSayTheSideAndTheAction() {
    const std::pair<const char*, const char*> names[] = {
        {"UserEEPList", "User's EEPROM blocks"},
        {"PhoneEEPList", "Phone's EEPROM blocks"},
        {"SaveUsersButton", "Save your list to a copy file"},
        {"SavePhonesButton", "Write the phone's list into the phone"},
        {"LoadUsersButton", "Load copy files into your list"},
        {"LoadPhonesButton", "Read the phone's blocks into the phone's list"},
        {"Combo3", "Port"},
        {"UserFind", "Find blocks in your list"},
        {"StartButton", "Init: bring the phone into service mode"},
    };
    for (const auto& [object, name] : names)
        QCOMPARE(NameOf(object), QString(name));
    // A caption that changes takes its name along.
    ShowPhoneState(PhoneState::Writing, false);
    QCOMPARE(NameOf("SavePhonesButton"), QString("Stop writing into the phone"));
    ShowPhoneState(PhoneState::ServiceReady, false);
    QCOMPARE(NameOf("StartButton"), QString("Exit: let the phone leave service mode"));
}

// The empty identification labels were all called " Mobile ", and "Add to list" and
// "Flash serial:", which never show, were in the tree.
void AccessibilityTest::emptyAndNeverShownControlsSayNothing() {
    for (const char* value : {"Label9", "Label10", "Label11", "Label12"})
        QCOMPARE(NameOf(value), QString());
    m_window->ShowIdentification({QStringLiteral("VirtualPhone"), QStringLiteral("45"),
                                  QStringLiteral("EU-1"), QStringLiteral("4660")});
    QCOMPARE(NameOf("Label9"), QString("VirtualPhone"));
    QStringList all;
    WalkAll(QAccessible::queryAccessibleInterface(m_window.get()), all);
    for (const char* never : {"Add to list", "Flash serial:"})
        QVERIFY2(!all.contains(QLatin1String(never)), never);
    QCOMPARE(all.count(QStringLiteral(" Mobile ")), 1); // the frame's own name
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
