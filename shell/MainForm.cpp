// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainForm.h"

#include "AccessibleNames.h"
#include "BackupsDialog.h"
#include "BlockView.h"
#include "ButtonKeys.h"
#include "CopyFileDrop.h"
#include "CopyFiles.h"
#include "Counted.h"
#include "FittedWidgets.h"
#include "FocusRing.h"
#include "Hourglass.h"
#include "ListCommands.h"
#include "ListEditing.h"
#include "ListFinder.h"
#include "ListKeys.h"
#include "MarkLooks.h"
#include "PhoneBackups.h"
#include "PhoneCommands.h"
#include "PortList.h"
#include "ProgramInfo.h"
#include "QtDialogs.h"
#include "QtPortWatcher.h"
#include "RewritePromtForm.h"
#include "UserCopies.h"
#include "WindowMemory.h"
#include "WindowMenus.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

// The window was drawn in twips, 15 to the pixel at 96 dpi, for a small face. The drawn places
// suit a face whose line is 14 pixels high (the desktop's usual 9-point face at 96 dpi); for a
// taller face they grow as much. They are the least room a control gets: a text that needs more
// gets more.
constexpr double DrawnFontHeight = 14;

// Room, in average characters, for texts that may be cut (their tool tips show them whole).
constexpr int FewChars = 6;          // however small the window
constexpr int PhoneValueChars = 14;  // a phone's name, "VirtualPhone"
constexpr int PortChars = 30;        // "/dev/ttyUSB0 — FT232R USB UART"
constexpr int DescriptionChars = 20; // "Language selection"

// The block view's first height below the lists; the lists keep any extra height.
const int BlockViewHeight = 200;
// A block view given less room at start is folded.
const int BlockViewSmallest = 90;

const QString OpenTitle = QStringLiteral("Open EEPROM copy...");
const QString SaveTitle = QStringLiteral("Save EEPROM copy as...");
const QString CopySuffix = QStringLiteral("eep");
const QString ProbingHint = QStringLiteral("Switch the phone on in its boot loader.");
// How many copies File > Recent copies lists.
constexpr int RecentCount = 8;
// The half-written warning's colour, that of the other warnings of the window.
const QColor WarningColour(200, 70, 0);

// The progress bar asks for its drawn width and gives it up when the window is small.
class TransferBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    void SetWantedWidth(int width) {
        m_wanted = width;
        updateGeometry();
    }
    QSize sizeHint() const override { return {m_wanted, QProgressBar::sizeHint().height()}; }

private:
    int m_wanted = 0;
};

QList<QWidget*> FocusChain(QLayout* layout);

// A control that is never shown ("Add to list", "Flash serial:") stays with the window but out
// of what screen readers list: as a window of its own that never opens, it is nobody's child in
// the accessibility tree.
// Closes a question as its window's close control would: Cancel, No or OK. A message's text
// goes to standard error, so that it is not lost with the window.
void AnswerAsClosing(QWidget* shown) {
    if (auto* box = qobject_cast<QMessageBox*>(shown))
        std::fprintf(stderr, "dravemot: %s\n", qPrintable(box->text()));
    if (auto* dialog = qobject_cast<QDialog*>(shown))
        dialog->reject();
}

void KeepUnshown(QWidget* widget) {
    widget->hide();
    widget->setWindowFlag(Qt::Window);
    widget->hide();
}

// The widgets of a layout item that take the focus by Tab.
QList<QWidget*> FocusChain(QLayoutItem* item) {
    if (!item)
        return {};
    if (QWidget* widget = item->widget())
        return widget->focusPolicy() & Qt::TabFocus ? QList<QWidget*>{widget} : QList<QWidget*>{};
    return item->layout() ? FocusChain(item->layout()) : QList<QWidget*>{};
}

// The widgets of a layout that take the focus by Tab: a grid's row by row, others in order.
QList<QWidget*> FocusChain(QLayout* layout) {
    QList<QWidget*> chain;
    const auto append = [&chain](QLayoutItem* item) {
        for (QWidget* widget : FocusChain(item)) {
            if (!chain.contains(widget))
                chain.append(widget);
        }
    };
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        for (int row = 0; row < grid->rowCount(); ++row) {
            for (int column = 0; column < grid->columnCount(); ++column)
                append(grid->itemAtPosition(row, column));
        }
        return chain;
    }
    for (int i = 0; i < layout->count(); ++i)
        append(layout->itemAt(i));
    return chain;
}

} // namespace

MainForm::MainForm(const StartOptions& options, Dialogs* dialogs, PortWatcher* ports,
                   QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs) {
    // Before any control is made, so that none is described otherwise.
    InstallAccessibleNames();
    if (!m_dialogs) {
        // The phone session's prompt is one of its own: it may come while the user's is open.
        m_ownDialogs = std::make_unique<QtDialogs>(
            this,
            [this](const QString& question) {
                if (!m_rewritePrompt)
                    m_rewritePrompt = new RewritePromtForm(this);
                return m_rewritePrompt->AskRewrite(question);
            },
            [this](const QString& question, const std::function<void(PromptAnswer)>& answered) {
                if (!m_phoneRewritePrompt)
                    m_phoneRewritePrompt = new RewritePromtForm(this);
                m_phoneRewritePrompt->AskRewriteLater(question, answered);
            });
        m_dialogs = m_ownDialogs.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ProgramTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));
    // The desktop's font, whatever its size: the controls are sized from it.
    m_scale = std::max(1.0, fontMetrics().height() / DrawnFontHeight);
    m_keys = new ButtonKeys(this);
    BuildControls();
    BuildStatusBar();
    ConnectHandlers();
    BuildBlockView();
    BuildMenus();
    StartUp(options, ports);
    NameControls();
    FitToFont();
    SetTabOrder();
    StartSize();
    m_focusRing = new FocusRing(this);
    // The keyboard starts in the user's list, not in the find field above it.
    m_user.View->setFocus();
    m_titleTimer.setSingleShot(true);
    m_titleTimer.setInterval(0);
    connect(&m_titleTimer, &QTimer::timeout, this, &MainForm::ShowTitle);
    BlockListModel* user = &m_userList.Model();
    const auto title = qOverload<>(&QTimer::start);
    connect(user, &QAbstractItemModel::modelReset, &m_titleTimer, title);
    connect(user, &QAbstractItemModel::layoutChanged, &m_titleTimer, title);
    connect(user, &QAbstractItemModel::rowsInserted, &m_titleTimer, qOverload<>(&QTimer::start));
    connect(user, &QAbstractItemModel::rowsRemoved, &m_titleTimer, qOverload<>(&QTimer::start));
    connect(user, &QAbstractItemModel::dataChanged, &m_titleTimer, qOverload<>(&QTimer::start));
    ShowTitle();
}

MainForm::~MainForm() = default;

// --- Building the window ---

int MainForm::Px(int twips) const {
    return qRound(twips * m_scale / 15);
}

// What one side holds and what its controls are called; both sides are built from it.
struct MainForm::SideLayout {
    QString Name; // as the window's texts call the list
    const char* Heading;
    QString HeadingText;
    const char* Find;  // the find field above the list
    int ListColumn;    // of the window's grid; the list takes it and the next
    int ButtonsColumn; // the buttons and check boxes under the list
    const char* List;
    const char* SelectAllButton;
    const char* DeleteButton;
    const char* LoadButton;
    const char* SaveButton;
    const char* AddToList; // "Add to list": never shown, never read
    bool AddToListEnabled;
    const char* UseSelected;
    const char* Verify; // null: none on this side
    // Alt and a letter: for "Select all", "Delete", "Load", "Save" (or "Stop"), "Use selected".
    const char* Keys[5];
};

// The window's grid: row 0 the headings, row 1 the lists with the copy buttons between them,
// row 3 each side's buttons with the " Mobile " frame between them. The lists share the extra
// width and take all the extra height; the frame keeps its size in the middle.
void MainForm::BuildControls() {
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("Canvas"));
    m_grid = new QGridLayout(m_canvas);
    m_grid->setContentsMargins(Px(240), Px(240), Px(240), Px(195));
    m_grid->setHorizontalSpacing(Px(225));
    m_grid->setVerticalSpacing(0);
    m_grid->setRowMinimumHeight(2, Px(225));
    m_grid->setRowStretch(1, 1);
    m_grid->setColumnStretch(1, 1);
    m_grid->setColumnStretch(3, 1);
    setCentralWidget(m_canvas);

    const SideLayout userSide{QStringLiteral("your list"),
                              "Label1",
                              QStringLiteral("User's EEPROM blocks:"),
                              "UserFind",
                              0,
                              0,
                              "UserEEPList",
                              "SelectAllUsersButton",
                              "DeleteUsersButton",
                              "LoadUsersButton",
                              "SaveUsersButton",
                              "Check1",
                              true,
                              "Check2",
                              nullptr,
                              {"a", "d", "l", "s", "u"}};
    const SideLayout phoneSide{QStringLiteral("the phone's list"),
                               "Label2",
                               QStringLiteral("Phone's EEPROM blocks:"),
                               "PhoneFind",
                               3,
                               4,
                               "PhoneEEPList",
                               "SelectAllPhonesButton",
                               "DeletePhonesButton",
                               "LoadPhonesButton",
                               "SavePhonesButton",
                               "Check4",
                               false,
                               "Check3",
                               "VerifyCheck",
                               {"t", "e", "o", "vp", "c"}};
    m_user = BuildSide(userSide, m_userList);
    BuildCopyButtons();
    m_phoneSide = BuildSide(phoneSide, m_phoneList);
    BuildMobileFrame();
}

MainForm::Side MainForm::BuildSide(const SideLayout& layout, BlockList& list) {
    Side side;
    side.List = &list;
    side.Name = layout.Name;
    // The heading says how many blocks a filter shows: it may be cut, whole in its tool tip.
    side.Heading = new FittedLabel(m_canvas, FewChars);
    side.Heading->setObjectName(QLatin1String(layout.Heading));
    side.Heading->setIndent(Px(120));
    side.FindField = new QLineEdit(m_canvas);
    side.FindField->setObjectName(QLatin1String(layout.Find));
    auto* above = new QVBoxLayout;
    above->setSpacing(Px(45));
    above->setContentsMargins(0, 0, 0, Px(45));
    above->addWidget(side.Heading);
    above->addWidget(side.FindField);
    m_grid->addLayout(above, 0, layout.ListColumn, 1, 2);
    side.View = AddListView(layout.List, list);
    m_grid->addWidget(side.View, 1, layout.ListColumn, 1, 2);
    QString heading = layout.HeadingText;
    side.Finder = new ListFinder(list, side.View, side.FindField, side.Heading, heading);

    side.SelectAllButton =
        AddButton(m_canvas, layout.SelectAllButton, QStringLiteral("Select all"));
    side.DeleteButton = AddButton(m_canvas, layout.DeleteButton, QStringLiteral("Delete"));
    side.LoadButton = AddButton(m_canvas, layout.LoadButton, QStringLiteral("Load"));
    side.SaveButton = AddButton(m_canvas, layout.SaveButton, QStringLiteral("Save"));
    QCheckBox* addToList = AddCheckBox(layout.AddToList, QStringLiteral("Add to list"));
    KeepUnshown(addToList);
    addToList->setEnabled(layout.AddToListEnabled);
    side.UseSelected = AddCheckBox(layout.UseSelected, QStringLiteral("Use selected"));
    QAbstractButton* const keyed[] = {side.SelectAllButton, side.DeleteButton, side.LoadButton,
                                      side.SaveButton, side.UseSelected};
    for (int i = 0; i < 5; ++i)
        m_keys->Add(keyed[i], QLatin1String(layout.Keys[i]));
    if (layout.Verify) {
        side.Verify = AddCheckBox(layout.Verify, QStringLiteral("Verify"));
        side.Verify->setChecked(true);
        m_keys->Add(side.Verify, QStringLiteral("r"));
        side.Confirm = AddCheckBox("ConfirmCheck", QStringLiteral("Confirm reads"));
        side.Confirm->setToolTip(
            QStringLiteral("Read every block twice and keep it only when both reads agree"));
        m_keys->Add(side.Confirm, QStringLiteral("n"));
    }

    // Two columns 1440 twips apart: "Select all" and "Delete", then "Load" and "Save", then
    // the check boxes.
    side.Buttons = new QGridLayout;
    side.Buttons->setContentsMargins(0, Px(120), 0, 0);
    side.Buttons->setHorizontalSpacing(Px(225));
    side.Buttons->setVerticalSpacing(0);
    side.Buttons->addWidget(side.SelectAllButton, 0, 0);
    side.Buttons->addWidget(side.DeleteButton, 0, 1);
    side.Buttons->setRowMinimumHeight(1, Px(465));
    side.Buttons->addWidget(side.LoadButton, 2, 0);
    side.Buttons->addWidget(side.SaveButton, 2, 1);
    side.Buttons->setRowMinimumHeight(3, Px(225));
    // "Verify" takes the place of the hidden "Add to list", beside "Use selected".
    if (side.Verify)
        side.Buttons->addWidget(side.Verify, 4, 0);
    side.Buttons->addWidget(side.UseSelected, 4, 1);
    // Below "Verify" (how the phone is read, beside how it is written), over both columns so
    // that its longer caption widens neither.
    if (side.Confirm)
        side.Buttons->addWidget(side.Confirm, 5, 0, 1, 2);
    m_grid->addLayout(side.Buttons, 3, layout.ButtonsColumn, Qt::AlignTop);
    return side;
}

void MainForm::BuildCopyButtons() {
    struct Copy {
        const char* Name;
        const char* Icon;
        QString What;
        Qt::Key Key;
        const char* KeyText;
    };
    const Copy copies[] = {
        {"CopyLeftButton", ":/icons/arrow-left.svg",
         QStringLiteral("Copy the selected blocks to the user's list"), Qt::Key_Left, "Alt+Left"},
        {"CopyRightButton", ":/icons/arrow-right.svg",
         QStringLiteral("Copy the selected blocks to the phone's list"), Qt::Key_Right,
         "Alt+Right"},
    };
    auto* column = new QVBoxLayout;
    column->addStretch(1);
    QList<QPushButton*> buttons;
    for (const Copy& copy : copies) {
        // A picture says nothing to a screen reader: the button's name and tip say what it does.
        QPushButton* button = AddButton(m_canvas, copy.Name, QString());
        button->setIcon(QIcon(QLatin1String(copy.Icon)));
        button->setAccessibleName(copy.What);
        button->setToolTip(copy.What + QStringLiteral(" (") + QLatin1String(copy.KeyText) +
                           QLatin1Char(')'));
        button->setShortcut(QKeySequence(Qt::ALT | copy.Key));
        button->setFixedSize(Px(735), Px(735));
        button->setIconSize(QSize(Px(480), Px(480)));
        if (!buttons.isEmpty()) // the gap as drawn, less in a small window
            column->addSpacerItem(
                new QSpacerItem(0, Px(345), QSizePolicy::Minimum, QSizePolicy::Preferred));
        column->addWidget(button);
        buttons.append(button);
    }
    column->addStretch(1);
    m_grid->addLayout(column, 1, 2);
    m_copyLeftButton = buttons.at(0);
    m_copyRightButton = buttons.at(1);
}

void MainForm::BuildMobileFrame() {
    m_mobileFrame = new QGroupBox(QStringLiteral(" Mobile "), m_canvas);
    m_mobileFrame->setObjectName(QStringLiteral("MobileFrame"));
    m_frameGrid = new QGridLayout(m_mobileFrame);
    m_frameGrid->setContentsMargins(Px(240), Px(120), Px(240), Px(120));
    m_frameGrid->setHorizontalSpacing(Px(105));
    m_frameGrid->setVerticalSpacing(0);
    m_frameGrid->setColumnStretch(1, 1);

    struct Row {
        const char* caption;
        const char* value;
        QString text;
    };
    const Row rows[] = {
        {"Label3", "Label9", QStringLiteral("Mobile phone:")},
        {"Label5", "Label10", QStringLiteral("Mobile SW ver:")},
        {"Label8", "Label11", QStringLiteral("Language group:")},
        {"Label7", "Label12", QStringLiteral("Mobile HW ver:")},
        {"Label6", "Label13", QStringLiteral("Flash serial:")},
    };
    QList<QLabel*> values;
    for (int row = 0; row < 5; ++row) {
        QLabel* caption = AddLabel(m_mobileFrame, rows[row].caption, rows[row].text);
        auto* value = new FittedLabel(m_mobileFrame, PhoneValueChars);
        value->setObjectName(QLatin1String(rows[row].value));
        caption->setBuddy(value); // a screen reader tells the caption with the value
        m_frameGrid->addWidget(caption, row, 0);
        m_frameGrid->addWidget(value, row, 1);
        values.append(value);
    }
    // The shown rows 360 twips apart.
    for (int row = 0; row < 4; ++row)
        m_frameGrid->setRowMinimumHeight(row, Px(360));
    m_phoneNameLabel = values.at(0);
    m_swVersionLabel = values.at(1);
    m_languageGroupLabel = values.at(2);
    m_chipsetLabel = values.at(3);
    // "Flash serial:" is never shown.
    for (QWidget* unshown :
         {static_cast<QWidget*>(m_mobileFrame->findChild<QLabel*>(QStringLiteral("Label6"))),
          static_cast<QWidget*>(values.at(4))}) {
        m_frameGrid->removeWidget(unshown);
        KeepUnshown(unshown);
    }

    m_startButton = AddButton(m_mobileFrame, "StartButton", QStringLiteral("Init"));
    // "Init" and "Exit" alike by Alt+I, "Stop" by Alt+P.
    m_keys->Add(m_startButton, QStringLiteral("ixp"));
    m_frameGrid->addWidget(m_startButton, 0, 2, Qt::AlignLeft);
    auto* port = new QHBoxLayout;
    port->setSpacing(Px(60));
    QLabel* portLabel = AddLabel(m_mobileFrame, "Label4", QStringLiteral("Port:"));
    m_portList = new FittedComboBox(m_mobileFrame, FewChars, PortChars);
    m_portList->setObjectName(QStringLiteral("Combo3"));
    port->addWidget(portLabel);
    port->addWidget(m_portList, 1);
    m_frameGrid->addLayout(port, 1, 2, 2, 1, Qt::AlignVCenter);
    m_grid->addWidget(m_mobileFrame, 3, 1, 1, 3, Qt::AlignHCenter | Qt::AlignTop);
}

BlockListView* MainForm::AddListView(const char* name, BlockList& list) {
    auto* view = new BlockListView(m_canvas);
    view->setObjectName(QLatin1String(name));
    view->setModel(&list.Model());
    view->setSelectionModel(&list.Selection());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab go on to the next control; the arrow keys move inside the list.
    view->setTabKeyNavigation(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setAlternatingRowColors(false);
    view->verticalHeader()->hide();
    // Fixed row heights keep a list of 32,767 blocks quick.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    QHeaderView* header = view->horizontalHeader();
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return view;
}

QPushButton* MainForm::AddButton(QWidget* parent, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QCheckBox* MainForm::AddCheckBox(const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, m_canvas);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* MainForm::AddLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void MainForm::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    m_statusPanel = new FittedLabel(bar, FewChars);
    m_statusPanel->setObjectName(QStringLiteral("StatusBarPanel1"));
    bar->addWidget(m_statusPanel, 1);
    m_transferPanel = new FittedLabel(bar, FewChars);
    m_transferPanel->setObjectName(QStringLiteral("StatusBarPanel2"));
    bar->addPermanentWidget(m_transferPanel);
    auto* progress = new TransferBar(bar);
    progress->setObjectName(QStringLiteral("ProgressBar"));
    progress->setAccessibleName(QStringLiteral("Progress of the phone's Load and Save"));
    progress->setTextVisible(false);
    progress->setValue(0);
    m_progressBar = progress;
    bar->addPermanentWidget(m_progressBar);
}

// Sizes from the font, once the controls and the port list are there.
void MainForm::FitToFont() {
    // Every captioned button as wide and high as the widest caption needs, at least as drawn.
    QList<QPushButton*> captioned;
    QSize button(Px(1215), Px(375));
    for (QPushButton* each : m_canvas->findChildren<QPushButton*>()) {
        if (each->text().isEmpty())
            continue;
        captioned.append(each);
        button = button.expandedTo(each->sizeHint());
    }
    for (QPushButton* each : captioned)
        each->setMinimumSize(button);

    // The list columns hold their widest texts; the description gets the rest of the drawn
    // width, and more where its texts need it.
    const QFontMetrics metrics = m_user.View->fontMetrics();
    const auto room = [&metrics](std::initializer_list<const char*> texts, int extra = 0) {
        int widest = 0;
        for (const char* text : texts)
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(text)));
        return widest + 2 * metrics.averageCharWidth() + extra;
    };
    for (const Side& side : {m_user, m_phoneSide}) {
        QHeaderView* header = side.View->horizontalHeader();
        header->resizeSection(BlockListModel::TypeColumn, room({"Type", "EElite", "EEfull"}));
        header->resizeSection(BlockListModel::VerColumn, room({"Ver.", "255"}));
        header->resizeSection(BlockListModel::LengthColumn,
                              room({"Length", "32767"}, side.View->iconSize().width()));
        int fixed = 0;
        for (int column = 0; column < BlockListModel::DescriptionColumn; ++column)
            fixed += header->sectionSize(column);
        const int around = 2 * side.View->frameWidth() +
                           side.View->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        const int description = metrics.averageCharWidth() * DescriptionChars;
        side.View->SetWantedSize(QSize(std::max(Px(4575), fixed + description + around), Px(2775)));
        // Small windows keep the header and three rows.
        side.View->setMinimumSize(fixed + metrics.averageCharWidth() * FewChars + around,
                                  side.View->horizontalHeader()->sizeHint().height() +
                                      3 * side.View->verticalHeader()->defaultSectionSize() +
                                      2 * side.View->frameWidth());
    }

    // The two sides' buttons take the same room, so that the lists are as wide as each other.
    const int buttons =
        std::max(m_user.Buttons->sizeHint().width(), m_phoneSide.Buttons->sizeHint().width());
    m_grid->setColumnMinimumWidth(0, buttons);
    m_grid->setColumnMinimumWidth(4, buttons);

    // The phone's values keep their room before the port list does (it shows its whole entry
    // in its tool tip).
    m_frameGrid->setColumnMinimumWidth(
        1, std::max(Px(1095), fontMetrics().averageCharWidth() * PhoneValueChars));
    m_frameGrid->setColumnMinimumWidth(2, button.width());

    static_cast<TransferBar*>(m_progressBar)->SetWantedWidth(Px(5055));
    m_progressBar->setMinimumWidth(Px(1215));
    m_progressBar->setFixedHeight(std::max(Px(255), m_progressBar->sizeHint().height()));
}

// Tab goes through the window from the top left: the user's side, the copy buttons, the
// " Mobile " frame, then the phone's side, each from its find field and its list down through
// its buttons, and last the block view.
void MainForm::SetTabOrder() {
    QList<QWidget*> chain{m_user.FindField, m_user.View};
    chain += FocusChain(m_user.Buttons);
    chain += {m_copyLeftButton, m_copyRightButton};
    chain += FocusChain(m_frameGrid);
    chain += {m_phoneSide.FindField, m_phoneSide.View};
    chain += FocusChain(m_phoneSide.Buttons);
    chain += FocusChain(m_blockView->layout());
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain.at(i), chain.at(i + 1));
}

// The lists at their drawn size or wider, the block view at its first height, within the screen.
void MainForm::StartSize() {
    const int around = menuBar()->sizeHint().height() + m_splitter->handleWidth() +
                       statusBar()->sizeHint().height();
    const int canvasHeight = m_canvas->sizeHint().height();
    const QSize room = ScreenRoom();
    // A block view that would get only a few lines starts folded: the lists keep the room.
    int blockView = std::min(BlockViewHeight, room.height() - around - canvasHeight);
    if (blockView < BlockViewSmallest)
        blockView = 0;
    const QSize size(sizeHint().width(), around + canvasHeight + blockView);
    resize(size.boundedTo(room).expandedTo(minimumSizeHint()));
    m_splitter->setSizes({canvasHeight, blockView});
}

QSize MainForm::ScreenRoom() const {
    const QScreen* shown = screen();
    if (!shown)
        return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    return shown->availableGeometry().size().shrunkBy(FrameMargins());
}

QMargins MainForm::FrameMargins() const {
    // Until the desktop has framed the window, a title bar and thin edges are assumed.
    const int edge = 4;
    QMargins guess(edge, fontMetrics().height() * 5 / 2, edge, edge);
    const QMargins known = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    return QMargins(std::max(known.left(), guess.left()), std::max(known.top(), guess.top()),
                    std::max(known.right(), guess.right()),
                    std::max(known.bottom(), guess.bottom()));
}

void MainForm::FitScreen() {
    const QScreen* shown = screen();
    if (!shown)
        return;
    const QRect available = shown->availableGeometry();
    const QMargins frame = FrameMargins();
    const QSize fitted = size().boundedTo(ScreenRoom()).expandedTo(minimumSizeHint());
    if (fitted != size())
        resize(fitted);
    // The frame's corner where the whole frame is on the screen.
    const QSize outer = fitted.grownBy(frame);
    const QPoint corner(
        std::clamp(x(), available.left(),
                   std::max(available.left(), available.right() + 1 - outer.width())),
        std::clamp(y(), available.top(),
                   std::max(available.top(), available.bottom() + 1 - outer.height())));
    if (corner != pos())
        move(corner);
}

void MainForm::ConnectHandlers() {
    connect(m_user.LoadButton, &QPushButton::clicked, this, &MainForm::LoadUsersButton_Click);
    connect(m_user.SaveButton, &QPushButton::clicked, this, &MainForm::SaveUsersButton_Click);
    connect(m_copyLeftButton, &QPushButton::clicked, this, &MainForm::CopyLeftButton_Click);
    connect(m_copyRightButton, &QPushButton::clicked, this, &MainForm::CopyRightButton_Click);
    connect(m_user.SelectAllButton, &QPushButton::clicked, this, [this] { SelectAll(m_user); });
    connect(m_phoneSide.SelectAllButton, &QPushButton::clicked, this,
            [this] { SelectAll(m_phoneSide); });
    connect(m_user.DeleteButton, &QPushButton::clicked, this, [this] { Delete(m_user); });
    connect(m_phoneSide.DeleteButton, &QPushButton::clicked, this, [this] { Delete(m_phoneSide); });
    connect(m_user.View->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainForm::UserEEPList_ColumnClick);
    connect(m_phoneSide.View->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &MainForm::PhoneEEPList_ColumnClick);
    connect(m_portList, &QComboBox::currentIndexChanged, this, &MainForm::PortChosen);
    const auto forward = [this](QPushButton* button, void (PhoneCommands::*click)()) {
        connect(button, &QPushButton::clicked, this, [this, click] {
            if (m_phone)
                (m_phone->*click)();
        });
    };
    for (BlockListModel* model : {&m_userList.Model(), &m_phoneList.Model()}) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &MainForm::EnablePhoneControls);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &MainForm::EnablePhoneControls);
        connect(model, &QAbstractItemModel::modelReset, this, &MainForm::EnablePhoneControls);
    }
    forward(m_startButton, &PhoneCommands::StartButtonClicked);
    forward(m_phoneSide.LoadButton, &PhoneCommands::LoadPhonesClicked);
    forward(m_phoneSide.SaveButton, &PhoneCommands::SavePhonesClicked);
}

// The block view under the lists, their marks and their keys, all in one place.
void MainForm::BuildBlockView() {
    ShowMarks(m_user.View, m_userList.Model(), QStringLiteral("phone's list"));
    ShowMarks(m_phoneSide.View, m_phoneList.Model(), QStringLiteral("user's list"));
    for (const Side& side : {m_user, m_phoneSide})
        new ListKeys(side.View, side.SelectAllButton, side.DeleteButton);

    m_blockView = new BlockView({&m_userList, m_user.View, QStringLiteral("user's list")},
                                {&m_phoneList, m_phoneSide.View, QStringLiteral("phone's list")});
    m_editing = new ListEditing(
        {&m_userList, m_user.View, m_user.DeleteButton, QStringLiteral("user's list")},
        {&m_phoneList, m_phoneSide.View, m_phoneSide.DeleteButton, QStringLiteral("phone's list")},
        m_blockView, *m_dialogs, statusBar(), this);
    new CopyFileDrop(
        m_user.View, m_user.LoadButton, [this](const QStringList& names) { OpenUserFiles(names); },
        [this](const QString& reason) { m_editing->ShowRefusal(reason); });
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("BlockSplitter"));
    m_splitter->addWidget(takeCentralWidget());
    m_splitter->addWidget(m_blockView);
    m_splitter->setCollapsible(0, false);
    // The block view folds away: a small window keeps its room for the lists, not for the dump.
    m_blockView->setMinimumSize(1, 1);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    setCentralWidget(m_splitter);
}

// Every control that takes input has a name of its own, which says its side and what it does;
// a table is named after its heading.
void MainForm::NameControls() {
    const std::pair<QWidget*, const char*> names[] = {
        {m_user.FindField, "Find blocks in your list"},
        {m_user.View, "User's EEPROM blocks"},
        {m_user.SelectAllButton, "Select all blocks of your list"},
        {m_user.DeleteButton, "Delete the selected blocks from your list"},
        {m_user.LoadButton, "Load copy files into your list"},
        {m_user.SaveButton, "Save your list to a copy file"},
        {m_user.UseSelected, "Use selected: save only the selected blocks of your list"},
        {m_phoneSide.FindField, "Find blocks in the phone's list"},
        {m_phoneSide.View, "Phone's EEPROM blocks"},
        {m_phoneSide.SelectAllButton, "Select all blocks of the phone's list"},
        {m_phoneSide.DeleteButton, "Delete the selected blocks from the phone's list"},
        {m_phoneSide.UseSelected,
         "Use selected: read or write only the selected blocks of the phone's list"},
        {m_phoneSide.Verify, "Verify: read back every block written into the phone"},
        {m_phoneSide.Confirm, "Confirm reads: read every block twice and keep it only when "
                              "both reads agree"},
        {m_portList, "Port"},
    };
    for (const auto& [widget, name] : names)
        widget->setAccessibleName(QLatin1String(name));
    NamePhoneButtons();
}

void MainForm::NamePhoneButtons() {
    const QString start = m_startButton->text();
    m_startButton->setAccessibleName(
        start == QLatin1String("Stop") ? QStringLiteral("Stop the Init")
        : start == QLatin1String("Exit")
            ? QStringLiteral("Exit: let the phone leave service mode")
            : QStringLiteral("Init: bring the phone into service mode"));
    const bool reading = m_phoneSide.LoadButton->text() == QLatin1String("Stop");
    m_phoneSide.LoadButton->setAccessibleName(
        reading ? QStringLiteral("Stop reading the phone")
                : QStringLiteral("Read the phone's blocks into the phone's list"));
    const bool writing = m_phoneSide.SaveButton->text() == QLatin1String("Stop");
    m_phoneSide.SaveButton->setAccessibleName(
        writing ? QStringLiteral("Stop writing into the phone")
                : QStringLiteral("Write the phone's list into the phone"));
}

// --- Start-up and closing ---

void MainForm::StartUp(const StartOptions& options, PortWatcher* ports) {
    // The stores start empty, and so does the description table until it is read below.
    if (!ports) {
        m_ownPortWatcher = std::make_unique<QtPortWatcher>();
        ports = m_ownPortWatcher.get();
    }
    new PortList(m_portList, *ports, options.PortPath);
    m_portGiven = !options.PortPath.isEmpty();
    // The line settings and the boot image belong to the phone link, which uses them at Init.
    m_descriptions = LoadBlockDescriptions();
    ShowPhoneState(PhoneState::StartUp, false);
    // Opened from the event loop, so that a message about them has the window to stand on.
    if (!options.Files.isEmpty())
        QTimer::singleShot(0, this, [this, files = options.Files] { OpenUserFiles(files); });
}

void MainForm::PortChosen() {
    // The whole entry, however wide the list is, and the device it stands for.
    const QString text = m_portList->currentText();
    const QString device = m_portList->currentData().toString();
    m_portList->setToolTip(
        text.startsWith(device) ? text : text + QStringLiteral(" (") + device + QLatin1Char(')'));
}

void MainForm::closeEvent(QCloseEvent* event) {
    // Unsaved edits are asked about before anything else is done, and never while a phone
    // command runs: the session asks to stop it then, and closes the window again once it
    // has ended, which brings this question. Ended by a signal, nothing is asked.
    const bool phoneBusy = m_phone && m_phone->CommandRunning();
    if (!m_ending && !phoneBusy && !std::exchange(m_editsAgreed, false) && !EditsAgreed()) {
        event->ignore();
        return;
    }
    if (m_phone && !m_phone->CloseRequested(!m_ending)) {
        // Refused while the phone leaves service mode: the session closes the window again
        // then, and what was said of the edits stands.
        m_editsAgreed = !phoneBusy;
        event->ignore();
        return;
    }
    if (m_memory)
        WindowMemory{saveGeometry(), m_splitter->sizes().value(1) == 0, SelectedPortName(),
                     m_ownDialogs ? m_ownDialogs->StartFolder() : QString()}
            .Write(*m_memory);
    event->accept();
}

bool MainForm::EditsAgreed() {
    if (m_askingToClose)
        return false; // the answer to the question open closes the window
    // Answered at once when nothing is asked; else the window closes again once answered.
    auto answeredNow = std::make_shared<std::optional<bool>>();
    auto asking = std::make_shared<bool>(true);
    m_askingToClose = true;
    m_editing->MayClose(
        [this](BlockList& list, const ListEditing::Saved& saved) {
            SaveList(list, false, false, saved);
        },
        [this, answeredNow, asking](bool may) {
            m_askingToClose = false;
            if (*asking)
                *answeredNow = may;
            else if (may && !m_ending) {
                m_editsAgreed = true;
                close();
            }
        });
    *asking = false;
    return answeredNow->value_or(false);
}

void MainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The desktop's frame is known once the window is shown.
    QTimer::singleShot(0, this, &MainForm::FitScreen);
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (m_ending && event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isModal())
            QTimer::singleShot(0, dialog, [dialog] { AnswerAsClosing(dialog); });
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- What the phone session shows ---

void MainForm::PhoneListAsInPhone() {
    m_editing->MarkSaved(m_phoneList);
}

void MainForm::PhoneRowsAsInPhone(const QList<int>& positions) {
    m_editing->MarkSaved(m_phoneList, positions);
}

void MainForm::PhoneListHistoryEnds() {
    m_editing->ClearHistory(m_phoneList);
}

QString MainForm::SelectedPortName() const {
    return m_portList->currentData().toString();
}

bool MainForm::UsePhoneSelected() const {
    return m_phoneSide.UseSelected->isChecked();
}

bool MainForm::VerifyWrites() const {
    return m_phoneSide.Verify->isChecked();
}

bool MainForm::ConfirmReads() const {
    return m_phoneSide.Confirm->isChecked();
}

QWidget* MainForm::Control(PhoneControl control) const {
    switch (control) {
    case PhoneControl::StartButton:
        return m_startButton;
    case PhoneControl::PortList:
        return m_portList;
    case PhoneControl::SelectAllPhonesButton:
        return m_phoneSide.SelectAllButton;
    case PhoneControl::DeletePhonesButton:
        return m_phoneSide.DeleteButton;
    case PhoneControl::LoadPhonesButton:
        return m_phoneSide.LoadButton;
    case PhoneControl::SavePhonesButton:
        return m_phoneSide.SaveButton;
    case PhoneControl::CopyLeftButton:
        return m_copyLeftButton;
    case PhoneControl::CopyRightButton:
        return m_copyRightButton;
    case PhoneControl::UseSelectedPhones:
        return m_phoneSide.UseSelected;
    case PhoneControl::VerifyWrites:
        return m_phoneSide.Verify;
    case PhoneControl::ConfirmReads:
        return m_phoneSide.Confirm;
    }
    return nullptr;
}

void MainForm::ShowPhoneState(PhoneState state, bool stopAsked) {
    const PhoneStateLook& look = LookOf(state);
    if (!look.Status.isNull())
        m_statusPanel->setText(look.Status);
    m_startButton->setText(StartCaption(state));
    m_phoneSide.LoadButton->setText(PhoneButtonCaption(state, PhoneControl::LoadPhonesButton));
    m_phoneSide.SaveButton->setText(PhoneButtonCaption(state, PhoneControl::SavePhonesButton));
    ShowPhoneControls(state, stopAsked);
    NamePhoneButtons();
    if (look.Progress == ProgressLook::Empty)
        ShowProgress(0, 0, QString());
    if (look.Progress == ProgressLook::Kept)
        ShowTransferText(QString());
    // While the boot loader is probed, what the user must do for it to answer.
    if (state == PhoneState::Probing)
        ShowTransferText(ProbingHint);
}

void MainForm::EnablePhoneControls() {
    // The session owns the state; before it is there the window is as at start-up.
    if (m_phone)
        ShowPhoneControls(m_phone->State(), m_phone->StopAsked());
    else
        ShowPhoneControls(PhoneState::StartUp, false);
}

bool MainForm::PhoneTransferRuns() const {
    const PhoneState state = m_phone ? m_phone->State() : PhoneState::StartUp;
    return LookOf(state).Progress == ProgressLook::Follows;
}

void MainForm::ShowPhoneControls(PhoneState state, bool stopAsked) {
    const ListsHolding lists{m_userList.Count() > 0, m_phoneList.Count() > 0};
    const PhoneControls enabled = EnabledControls(state, stopAsked, lists);
    for (const PhoneControl control : AllPhoneControls)
        Control(control)->setEnabled(enabled.testFlag(control));
    if (m_menus)
        m_menus->ShowPhoneState(state, stopAsked);
}

void MainForm::ShowTransferText(const QString& text) {
    m_transferText = text;
    ShowTransferPanel();
}

void MainForm::ShowHalfWritten(const QString& warning) {
    m_halfWritten = warning;
    ShowTransferPanel();
}

void MainForm::ShowTransferPanel() {
    // A running transfer's progress takes the room; the warning comes back after it.
    const bool warn =
        !m_halfWritten.isEmpty() && !(PhoneTransferRuns() && !m_transferText.isEmpty());
    QStringList parts;
    if (warn)
        parts.append(m_halfWritten);
    if (!m_transferText.isEmpty())
        parts.append(m_transferText);
    // The panel ends a text it cannot show whole in "..." and shows it whole as its tool tip.
    m_transferPanel->setText(parts.join(u' '));
    QPalette palette; // nothing set: the status bar's own
    if (warn)
        palette.setColor(QPalette::WindowText, WarningColour);
    m_transferPanel->setPalette(palette);
    QFont font = m_transferPanel->font();
    font.setBold(warn);
    m_transferPanel->setFont(font);
}

QString MainForm::StatusText() const {
    return m_statusPanel->text();
}

void MainForm::ShowIdentification(const PhoneIdentification& identification) {
    m_phoneNameLabel->setText(identification.PhoneName);
    m_swVersionLabel->setText(identification.SwVersion);
    m_languageGroupLabel->setText(identification.LanguageGroup);
    m_chipsetLabel->setText(identification.ChipsetId);
}

void MainForm::ShowProgress(int value, int maximum, const QString& text) {
    ShowTransferText(text);
    m_progressBar->setToolTip(text);
    // A range of 0 to 0 would make the bar a busy indicator.
    if (maximum <= 0) {
        m_progressBar->setRange(0, 1);
        m_progressBar->setValue(0);
        return;
    }
    m_progressBar->setRange(0, maximum);
    m_progressBar->setValue(std::clamp(value, 0, maximum));
}

// --- The user's side and the lists ---

void MainForm::LoadUsersButton_Click() {
    m_dialogs->AskOpenFileNamesLater(OpenTitle, CopyFileFilter, [this](const QStringList& names) {
        if (!names.isEmpty())
            OpenUserFiles(names);
    });
}

void MainForm::OpenUserFiles(const QStringList& names) {
    // A first name of another kind is skipped: the files are merged into the list then.
    const bool replaces = !names.isEmpty() && CopyFormatOf(names.first()) != CopyFormat::Other;
    if (!replaces)
        return OpenUserFilesNow(names);
    m_editing->MayReplaceUserList(
        [this](BlockList& list, const ListEditing::Saved& saved) {
            SaveList(list, false, false, saved);
        },
        [this, names](bool may) {
            if (!may)
                return Tell(QStringLiteral("Nothing opened: your list is as it was"));
            OpenUserFilesNow(names);
        });
}

void MainForm::OpenUserFilesNow(const QStringList& names) {
    OpenOutcome opened;
    {
        Hourglass hourglass;
        opened = OpenUserCopies(names, m_userList.Store().Blocks());
        if (opened.Outcome.Ok())
            m_editing->Open(m_userList, std::move(opened.Blocks), names);
    }
    if (!opened.Outcome.Ok()) {
        Tell(QStringLiteral("Nothing opened: your list is as it was"));
        return ShowFileFailure(QStringLiteral("The copy could not be opened."),
                               opened.Outcome.Message(),
                               QStringLiteral("The user's list is as it was: open another copy."));
    }
    for (const QString& name : names)
        FileUsed(name);
    // Save writes to the copy the list came from: one .eep file that replaced the list.
    const bool one = names.size() == 1 && CopyFormatOf(names.first()) == CopyFormat::Eeprom;
    m_userFile = one ? QFileInfo(names.first()).absoluteFilePath() : QString();
    ShowTitle();
    const QString what =
        names.size() == 1 ? QFileInfo(names.first()).fileName()
                          : Counted(names.size(), QStringLiteral("file"), QStringLiteral("files"));
    Tell(QStringLiteral("Opened %1: %2").arg(what, BlockCount(m_userList.Count())));
}

void MainForm::SaveUsersButton_Click() {
    SaveList(m_userList, m_user.UseSelected->isChecked());
}

void MainForm::SaveUserListAs() {
    SaveList(m_userList, m_user.UseSelected->isChecked(), true);
}

void MainForm::SaveList(BlockList& list, bool useSelected, bool askName,
                        const std::function<void(bool)>& saved) {
    const bool user = &list == &m_userList;
    if (list.Count() == 0) {
        Tell(QStringLiteral("Nothing saved: %1 is empty").arg(SideOf(list).Name));
        return saved(false);
    }
    // The user's whole list goes back to the copy it came from; selected blocks, or another
    // kind of file, need a name of their own.
    const QString name = !user || useSelected || askName ? QString() : m_userFile;
    if (!name.isEmpty())
        return saved(SaveListTo(list, useSelected, name));
    m_dialogs->AskSaveFileNameLater(SaveTitle, CopyFileFilter, CopySuffix,
                                    [this, &list, useSelected, saved](const QString& chosen) {
                                        saved(!chosen.isEmpty() &&
                                              SaveListTo(list, useSelected, chosen));
                                    });
}

bool MainForm::SaveListTo(BlockList& list, bool useSelected, const QString& name) {
    const bool user = &list == &m_userList;
    const QString& listName = SideOf(list).Name;
    const QList<int> positions = list.SelectedPositions();
    FileOutcome saved;
    QList<EepromBlock> chosen;
    {
        Hourglass hourglass;
        chosen = useSelected ? list.SelectedBlocks() : list.Store().Blocks();
        saved = SaveUserCopies(name, chosen, useSelected);
    }
    if (!saved.Ok()) {
        Tell(QStringLiteral("Nothing saved"));
        ShowFileFailure(QStringLiteral("The copy could not be saved."), saved.Message(),
                        QStringLiteral("Save again under another name or in another folder."));
        return false;
    }
    const CopyFormat format = CopyFormatOf(name);
    // What the file holds now: the chosen blocks, or the first alone in one block file.
    if (useSelected)
        m_editing->MarkSaved(list, positions);
    else if (format == CopyFormat::Eeprom)
        m_editing->MarkSaved(list);
    else
        m_editing->MarkSaved(list, {0});
    if (user && !useSelected && format == CopyFormat::Eeprom)
        m_userFile = QFileInfo(name).absoluteFilePath();
    FileUsed(name);
    ShowTitle();
    const QString file = QFileInfo(name).fileName();
    if (format == CopyFormat::Eeprom)
        Tell(QStringLiteral("Saved %1 to %2").arg(BlockCount(chosen.size()), file));
    else if (!useSelected)
        Tell(QStringLiteral("Saved block %1 to %2").arg(NumberText(chosen.first().BlockId), file));
    else if (chosen.isEmpty())
        Tell(QStringLiteral("Nothing saved: no block of %1 is selected").arg(listName));
    else
        Tell(QStringLiteral("Saved %1, one file each: %2 and so on")
                 .arg(BlockCount(chosen.size()),
                      QFileInfo(PerBlockFileName(name, chosen.first().BlockId)).fileName()));
    return true;
}

void MainForm::ShowBackups() {
    if (!m_backups)
        m_backups = new BackupsDialog(
            *m_dialogs, [this](const QStringList& names) { OpenUserFiles(names); }, this);
    m_backups->Refresh();
    m_backups->show();
    m_backups->raise();
    m_backups->activateWindow();
}

void MainForm::ShowFileFailure(const QString& what, const QString& message,
                               const QString& nextStep) {
    m_dialogs->ShowMessage(MessageIcon::Warning, ProgramTitle,
                           QStringList{what, message, nextStep}.join(u'\n'));
}

void MainForm::CopyLeftButton_Click() {
    Copy(m_phoneSide, m_user, UserListSuffix);
}

void MainForm::CopyRightButton_Click() {
    Copy(m_user, m_phoneSide, PhoneListSuffix);
}

void MainForm::Copy(const Side& from, const Side& to, const QString& suffix) {
    const CopyCounts done = m_editing->Copy(*from.List, *to.List, suffix);
    const int copied = done.Appended + done.Overwritten;
    QString text = copied == 0 && done.Left == 0 && !done.Cancelled
                       ? QStringLiteral("Nothing copied: no block of %1 is selected").arg(from.Name)
                       : QStringLiteral("Copied %1 to %2").arg(BlockCount(copied), to.Name);
    if (done.Overwritten > 0 || done.Left > 0)
        text += QStringLiteral(" (%1 replaced, %2 left as they were)")
                    .arg(CountNumber(done.Overwritten), CountNumber(done.Left));
    if (done.Cancelled)
        text += QStringLiteral("; the rest was cancelled");
    Tell(text + FilterNote(*from.List));
}

void MainForm::SelectAll(const Side& side) {
    BlockList& list = *side.List;
    list.SelectAll();
    side.View->setFocus();
    const QString& where = side.Name;
    if (list.Filter().Active())
        Tell(QStringLiteral("Selected the %1 shown in %2 (a filter hides %3)")
                 .arg(BlockCount(list.Filter().ShownCount()), where,
                      CountNumber(list.Count() - list.Filter().ShownCount())));
    else
        Tell(QStringLiteral("Selected all %1 of %2").arg(BlockCount(list.Count()), where));
}

void MainForm::Delete(const Side& side) {
    BlockList& list = *side.List;
    const QString note = FilterNote(list);
    m_editing->Delete(list, [this, &list, &side, note](std::optional<int> deleted) {
        if (deleted)
            Tell(QStringLiteral("Deleted %1 from %2").arg(BlockCount(*deleted), side.Name) + note);
        else if (list.Count() > 0)
            Tell(QStringLiteral("Nothing deleted"));
    });
}

const MainForm::Side& MainForm::SideOf(const BlockList& list) const {
    return &list == &m_userList ? m_user : m_phoneSide;
}

QString MainForm::FilterNote(const BlockList& list) const {
    const ListFilter& filter = list.Filter();
    if (!filter.Active())
        return {};
    return QStringLiteral(" (only blocks shown: a filter hides %1)")
        .arg(CountNumber(list.Count() - filter.ShownCount()));
}

void MainForm::UserEEPList_ColumnClick(int column) {
    if (m_userList.ColumnClick(column))
        Tell(QStringLiteral("Sorted your list by block number"));
}

void MainForm::PhoneEEPList_ColumnClick(int column) {
    if (!PhoneTransferRuns() && m_phoneList.ColumnClick(column))
        Tell(QStringLiteral("Sorted the phone's list by block number"));
}

// --- Feedback, title, menus ---

void MainForm::Tell(const QString& text) {
    ShowTransferText(text);
}

QString MainForm::FeedbackText() const {
    return m_transferText;
}

void MainForm::ShowTitle() {
    const bool edited = m_userList.Model().HasUnsavedEdits();
    QString name = QFileInfo(m_userFile).fileName();
    if (name.isEmpty() && edited)
        name = QStringLiteral("Untitled");
    // Qt puts the mark in place of "[*]" while the window is marked modified.
    setWindowTitle(name.isEmpty() ? ProgramTitle : name + QStringLiteral("[*] - ") + ProgramTitle);
    setWindowModified(edited);
}

void MainForm::FileUsed(const QString& name) {
    const QString path = QFileInfo(name).absoluteFilePath();
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    while (m_recentFiles.size() > RecentCount)
        m_recentFiles.removeLast();
    m_menus->SetRecentFiles(m_recentFiles);
}

void MainForm::FindInActiveList() {
    (m_editing->ActiveSide() == 1 ? m_phoneSide : m_user).Finder->Focus();
}

void MainForm::BuildMenus() {
    WindowMenus::Buttons buttons{m_user.LoadButton,
                                 m_user.SaveButton,
                                 {m_user.SelectAllButton, m_phoneSide.SelectAllButton},
                                 {m_user.DeleteButton, m_phoneSide.DeleteButton},
                                 m_startButton,
                                 m_phoneSide.LoadButton,
                                 m_phoneSide.SaveButton,
                                 m_phoneSide.Verify};
    WindowMenus::Commands commands;
    commands.SaveAs = [this] { SaveUserListAs(); };
    commands.OpenRecent = [this](const QString& file) { OpenUserFiles({file}); };
    commands.Backups = [this] { ShowBackups(); };
    commands.Quit = [this] { close(); };
    commands.ActiveSide = [this] { return m_editing->ActiveSide(); };
    commands.Find = [this] { FindInActiveList(); };
    commands.Keys = [this] {
        m_dialogs->ShowMessage(MessageIcon::Information, QStringLiteral("Keys"), KeysText());
    };
    commands.About = [this] {
        m_dialogs->ShowMessage(MessageIcon::Information, QStringLiteral("About Dravemot"),
                               AboutText());
    };
    m_menus = new WindowMenus(this, buttons, std::move(commands), m_editing->UndoAction(),
                              m_editing->RedoAction());
    connect(m_editing, &ListEditing::Told, this, &MainForm::Tell);
}

// --- Between runs, and the end asked by a signal ---

void MainForm::RememberIn(QSettings* settings) {
    m_memory = settings;
    if (!settings)
        return;
    const WindowMemory memory = WindowMemory::Read(*settings);
    if (!memory.Geometry.isEmpty())
        restoreGeometry(memory.Geometry);
    if (memory.BlockViewFolded)
        m_splitter->setSizes({m_splitter->height(), 0});
    if (!m_portGiven && !memory.Port.isEmpty()) {
        if (const int known = m_portList->findData(memory.Port); known >= 0)
            m_portList->setCurrentIndex(known);
    }
    if (m_ownDialogs && !memory.Folder.isEmpty())
        m_ownDialogs->SetStartFolder(memory.Folder);
    FitScreen();
}

void MainForm::EndBySignal() {
    // Nothing is asked, so edits not saved are kept as copies beside the backups.
    if (!m_ending) {
        for (const QString& line : m_editing->KeepUnsavedEdits(BackupFolder()))
            std::fprintf(stderr, "dravemot: %s\n", qPrintable(line));
    }
    m_ending = true;
    // A question open now is answered as closing it would; so is any that comes up meanwhile.
    qApp->installEventFilter(this);
    if (QWidget* open = QApplication::activeModalWidget())
        QTimer::singleShot(0, open, [open] { AnswerAsClosing(open); });
    close();
}
