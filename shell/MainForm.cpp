#include "MainForm.h"

#include "BlockView.h"
#include "CopyFileDrop.h"
#include "CopyFiles.h"
#include "Hourglass.h"
#include "ListCommands.h"
#include "ListEditing.h"
#include "ListKeys.h"
#include "MarkLooks.h"
#include "PhoneCommands.h"
#include "PortList.h"
#include "QtDialogs.h"
#include "QtPortWatcher.h"
#include "RewritePromtForm.h"
#include "UserCopies.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>

namespace {

// The window is drawn in twips; 15 twips are one pixel at 96 dpi.
QRect Twips(int left, int top, int width, int height) {
    return {left / 15, top / 15, width / 15, height / 15};
}

const QSize CanvasSize(10815 / 15, 5610 / 15);

// Captions keep their place but never get cut off.
QRect FitWidth(const QWidget* widget, QRect place) {
    place.setWidth(std::max(place.width(), widget->sizeHint().width()));
    return place;
}

// How a control follows the window growing: fractions of the extra width and height
// by which it moves and grows. The two lists share the extra width and take all the height.
struct Anchor {
    double MoveX, GrowWidth, MoveY, GrowHeight;
};
constexpr Anchor Fixed{0, 0, 0, 0};
constexpr Anchor LeftList{0, 0.5, 0, 1};
constexpr Anchor RightList{0.5, 0.5, 0, 1};
constexpr Anchor RightTop{0.5, 0, 0, 0};
constexpr Anchor Between{0.5, 0, 0.5, 0};
constexpr Anchor LeftBelow{0, 0, 1, 0};
constexpr Anchor RightBelow{0.5, 0, 1, 0};

// The block view's first height below the lists; the lists keep any extra height.
const int BlockViewHeight = 200;

const QString OpenTitle = QStringLiteral("Open EEPROM copy...");
const QString SaveTitle = QStringLiteral("Save EEPROM copy as...");
const QString CopySuffix = QStringLiteral("eep");

} // namespace

struct MainForm::Place {
    QWidget* Widget;
    QRect Base;
    Anchor Follow;
};

MainForm::MainForm(const StartOptions& options, Dialogs* dialogs, PortWatcher* ports,
                   QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs) {
    if (!m_dialogs) {
        m_ownDialogs = std::make_unique<QtDialogs>(this, [this](const QString& question) {
            if (!m_rewritePrompt)
                m_rewritePrompt = new RewritePromtForm(this);
            return m_rewritePrompt->AskRewrite(question);
        });
        m_dialogs = m_ownDialogs.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(ProgramTitle);
    setWindowIcon(QIcon(QStringLiteral(":/icons/dravemot.svg")));
    // The places were drawn for an 8-point face; a larger default would clip the captions.
    QFont face = font();
    face.setPointSize(8);
    setFont(face);
    BuildControls();
    BuildStatusBar();
    ConnectHandlers();
    BuildBlockView();
    StartUp(options, ports);
    // The lists start at their drawn size, the block view at its first height.
    const QSize smallest = minimumSizeHint();
    resize(smallest.width(),
           smallest.height() - m_blockView->minimumSizeHint().height() + BlockViewHeight);
    m_splitter->setSizes({CanvasSize.height(), BlockViewHeight});
}

MainForm::~MainForm() = default;

// --- Building the window ---

// Where one side's controls sit and what they are called; both sides are built from it.
struct MainForm::SideLayout {
    const char* Heading;
    QString HeadingText;
    QRect HeadingPlace;
    Anchor HeadingFollow;
    const char* List;
    QRect ListPlace;
    Anchor ListFollow;
    Anchor Below; // the buttons and check boxes under the list
    int Left;     // twips; the second column is 1440 twips further right
    const char* SelectAllButton;
    const char* DeleteButton;
    const char* LoadButton;
    const char* SaveButton;
    const char* AddToList; // "Add to list": never shown, never read
    bool AddToListEnabled;
    const char* UseSelected;
    const char* Verify; // null: none on this side
};

void MainForm::BuildControls() {
    m_canvas = new QWidget(this);
    m_canvas->setObjectName(QStringLiteral("Canvas"));
    m_canvas->setMinimumSize(CanvasSize);
    m_canvas->installEventFilter(this);
    setCentralWidget(m_canvas);

    const SideLayout userSide{"Label1",
                              QStringLiteral("User's EEPROM blocks:"),
                              Twips(360, 240, 1815, 255),
                              Fixed,
                              "UserEEPList",
                              Twips(240, 480, 4575, 2775),
                              LeftList,
                              LeftBelow,
                              240,
                              "SelectAllUsersButton",
                              "DeleteUsersButton",
                              "LoadUsersButton",
                              "SaveUsersButton",
                              "Check1",
                              true,
                              "Check2",
                              nullptr};
    const SideLayout phoneSide{"Label2",
                               QStringLiteral("Phone's EEPROM blocks:"),
                               Twips(6120, 240, 2055, 255),
                               RightTop,
                               "PhoneEEPList",
                               Twips(6000, 480, 4575, 2775),
                               RightList,
                               RightBelow,
                               7800,
                               "SelectAllPhonesButton",
                               "DeletePhonesButton",
                               "LoadPhonesButton",
                               "SavePhonesButton",
                               "Check4",
                               false,
                               "Check3",
                               "VerifyCheck"};
    m_user = BuildSide(userSide, m_userList);

    m_copyLeftButton = AddButton(m_canvas, "CopyLeftButton", QString());
    m_copyLeftButton->setIcon(QIcon(QStringLiteral(":/icons/arrow-left.svg")));
    m_places.append({m_copyLeftButton, Twips(5040, 960, 735, 735), Between});
    m_copyRightButton = AddButton(m_canvas, "CopyRightButton", QString());
    m_copyRightButton->setIcon(QIcon(QStringLiteral(":/icons/arrow-right.svg")));
    m_places.append({m_copyRightButton, Twips(5040, 2040, 735, 735), Between});
    for (QPushButton* button : {m_copyLeftButton, m_copyRightButton})
        button->setIconSize(QSize(32, 32));

    m_phoneSide = BuildSide(phoneSide, m_phoneList);
    BuildMobileFrame();
    m_places.append({m_mobileFrame, Twips(3240, 3480, 4215, 1935), RightBelow});
    PlaceControls();
}

MainForm::Side MainForm::BuildSide(const SideLayout& layout, BlockList& list) {
    const auto place = [this](QWidget* widget, QRect base, Anchor follow) {
        m_places.append({widget, base, follow});
    };
    const auto below = [&](QWidget* widget, int column, int top, int width, int height) {
        place(widget, Twips(layout.Left + column * 1440, top, width, height), layout.Below);
    };
    place(AddLabel(m_canvas, layout.Heading, layout.HeadingText), layout.HeadingPlace,
          layout.HeadingFollow);
    Side side;
    side.View = AddListView(layout.List, list);
    place(side.View, layout.ListPlace, layout.ListFollow);
    side.SelectAllButton =
        AddButton(m_canvas, layout.SelectAllButton, QStringLiteral("Select all"));
    below(side.SelectAllButton, 0, 3600, 1215, 375);
    side.DeleteButton = AddButton(m_canvas, layout.DeleteButton, QStringLiteral("Delete"));
    below(side.DeleteButton, 1, 3600, 1215, 375);
    side.LoadButton = AddButton(m_canvas, layout.LoadButton, QStringLiteral("Load"));
    below(side.LoadButton, 0, 4440, 1215, 375);
    side.SaveButton = AddButton(m_canvas, layout.SaveButton, QStringLiteral("Save"));
    below(side.SaveButton, 1, 4440, 1215, 375);
    QCheckBox* addToList = AddCheckBox(layout.AddToList, QStringLiteral("Add to list"));
    addToList->hide();
    addToList->setEnabled(layout.AddToListEnabled);
    below(addToList, 0, 5040, 1215, 255);
    side.UseSelected = AddCheckBox(layout.UseSelected, QStringLiteral("Use selected"));
    below(side.UseSelected, 1, 5040, 1335, 255);
    if (layout.Verify) {
        // Where the hidden "Add to list" sits, beside "Use selected".
        side.Verify = AddCheckBox(layout.Verify, QStringLiteral("Verify"));
        side.Verify->setChecked(true);
        below(side.Verify, 0, 5040, 1215, 255);
    }
    return side;
}

void MainForm::BuildMobileFrame() {
    m_mobileFrame = new QGroupBox(QStringLiteral(" Mobile "), m_canvas);
    m_mobileFrame->setObjectName(QStringLiteral("MobileFrame"));

    m_startButton = AddButton(m_mobileFrame, "StartButton", QStringLiteral("Init"));
    m_startButton->setGeometry(Twips(2760, 360, 1215, 375));
    QLabel* portLabel = AddLabel(m_mobileFrame, "Label4", QStringLiteral("Port:"));
    portLabel->setGeometry(FitWidth(portLabel, Twips(2760, 960, 375, 255)));
    m_portList = new QComboBox(m_mobileFrame);
    m_portList->setObjectName(QStringLiteral("Combo3"));
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_portList->setMinimumContentsLength(4);
    QRect comboPlace = FitWidth(m_portList, Twips(3120, 960, 855, 315));
    comboPlace.moveLeft(std::max(comboPlace.left(), portLabel->geometry().right() + 4));
    comboPlace.setRight(std::min(comboPlace.right(), 4215 / 15 - 8)); // inside the frame
    m_portList->setGeometry(comboPlace);

    struct Row {
        const char* caption;
        const char* value;
        QString text;
        int top, captionWidth;
    };
    const Row rows[] = {
        {"Label3", "Label9", QStringLiteral("Mobile phone:"), 360, 1095},
        {"Label5", "Label10", QStringLiteral("Mobile SW ver:"), 720, 1095},
        {"Label8", "Label11", QStringLiteral("Language group:"), 1080, 1335},
        {"Label7", "Label12", QStringLiteral("Mobile HW ver:"), 1440, 1215},
        {"Label6", "Label13", QStringLiteral("Flash serial:"), 1680, 855},
    };
    // The values start where the widest caption ends, at the earliest at their own place.
    int valueLeft = 1560 / 15;
    QList<QLabel*> values;
    for (const Row& row : rows) {
        QLabel* caption = AddLabel(m_mobileFrame, row.caption, row.text);
        caption->setGeometry(FitWidth(caption, Twips(240, row.top, row.captionWidth, 255)));
        valueLeft = std::max(valueLeft, caption->geometry().right() + 6);
        values.append(AddLabel(m_mobileFrame, row.value, QString()));
    }
    const int valueRight = m_startButton->geometry().left() - 4;
    for (int i = 0; i < values.size(); ++i) {
        const int top = rows[i].top / 15;
        values.at(i)->setGeometry(valueLeft, top, valueRight - valueLeft, 255 / 15);
    }
    m_phoneNameLabel = values.at(0);
    m_swVersionLabel = values.at(1);
    m_languageGroupLabel = values.at(2);
    m_chipsetLabel = values.at(3);
    // "Flash serial:" is never shown.
    m_mobileFrame->findChild<QLabel*>(QStringLiteral("Label6"))->hide();
    values.at(4)->hide();
}

QTableView* MainForm::AddListView(const char* name, BlockList& list) {
    auto* view = new QTableView(m_canvas);
    view->setObjectName(QLatin1String(name));
    view->setModel(&list.Model());
    view->setSelectionModel(&list.Selection());
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSortingEnabled(false);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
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
    const int widths[] = {52, 50, 36, 48};
    for (int column = 0; column < 4; ++column)
        header->resizeSection(column, widths[column]);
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
    m_statusPanel = new QLabel(bar);
    m_statusPanel->setObjectName(QStringLiteral("StatusBarPanel1"));
    bar->addWidget(m_statusPanel, 1);
    m_transferPanel = new QLabel(bar);
    m_transferPanel->setObjectName(QStringLiteral("StatusBarPanel2"));
    bar->addPermanentWidget(m_transferPanel);
    m_progressBar = new QProgressBar(bar);
    m_progressBar->setObjectName(QStringLiteral("ProgressBar"));
    m_progressBar->setFixedSize(5055 / 15, 255 / 15);
    m_progressBar->setTextVisible(false);
    m_progressBar->setValue(0);
    bar->addPermanentWidget(m_progressBar);
}

void MainForm::PlaceControls() {
    const int extraWidth = std::max(0, m_canvas->width() - CanvasSize.width());
    const int extraHeight = std::max(0, m_canvas->height() - CanvasSize.height());
    for (const Place& place : m_places) {
        const Anchor& a = place.Follow;
        QRect r = place.Base;
        r.translate(int(a.MoveX * extraWidth), int(a.MoveY * extraHeight));
        r.setWidth(r.width() + int(a.GrowWidth * extraWidth));
        r.setHeight(r.height() + int(a.GrowHeight * extraHeight));
        if (qobject_cast<QLabel*>(place.Widget) || qobject_cast<QCheckBox*>(place.Widget))
            r = FitWidth(place.Widget, r);
        place.Widget->setGeometry(r);
    }
}

bool MainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_canvas && event->type() == QEvent::Resize)
        PlaceControls();
    return QMainWindow::eventFilter(watched, event);
}

void MainForm::ConnectHandlers() {
    connect(m_user.LoadButton, &QPushButton::clicked, this, &MainForm::LoadUsersButton_Click);
    connect(m_user.SaveButton, &QPushButton::clicked, this, &MainForm::SaveUsersButton_Click);
    connect(m_copyLeftButton, &QPushButton::clicked, this, &MainForm::CopyLeftButton_Click);
    connect(m_copyRightButton, &QPushButton::clicked, this, &MainForm::CopyRightButton_Click);
    connect(m_user.SelectAllButton, &QPushButton::clicked, this,
            [this] { SelectAll(m_userList, m_user.View); });
    connect(m_phoneSide.SelectAllButton, &QPushButton::clicked, this,
            [this] { SelectAll(m_phoneList, m_phoneSide.View); });
    connect(m_user.DeleteButton, &QPushButton::clicked, this, [this] { Delete(m_userList); });
    connect(m_phoneSide.DeleteButton, &QPushButton::clicked, this, [this] { Delete(m_phoneList); });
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
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    setCentralWidget(m_splitter);
}

// --- Start-up and closing ---

void MainForm::StartUp(const StartOptions& options, PortWatcher* ports) {
    // The stores start empty, and so does the description table until it is read below.
    if (!ports) {
        m_ownPortWatcher = std::make_unique<QtPortWatcher>();
        ports = m_ownPortWatcher.get();
    }
    new PortList(m_portList, *ports, options.PortPath);
    // The line settings and the boot image belong to the phone link, which uses them at Init.
    m_descriptions = LoadBlockDescriptions();
    ShowPhoneState(PhoneState::StartUp, false);
    // Opened from the event loop, so that a message about them has the window to stand on.
    if (!options.Files.isEmpty())
        QTimer::singleShot(0, this, [this, files = options.Files] { OpenUserFiles(files); });
}

void MainForm::PortChosen() {
    // Device paths are longer than the list is wide.
    m_portList->setToolTip(m_portList->currentData().toString());
}

void MainForm::closeEvent(QCloseEvent* event) {
    // Unsaved edits are asked about before anything else is done, and never while a phone
    // command runs: the session asks to stop it then, and closes the window again once it
    // has ended, which brings this question.
    const bool phoneBusy = m_phone && m_phone->CommandRunning();
    if (!phoneBusy && !m_editing->MayClose([this] { return SaveUserList(false); })) {
        event->ignore();
        return;
    }
    if (m_phone && !m_phone->CloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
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
    m_phoneState = state;
    m_stopAsked = stopAsked;
    EnablePhoneControls();
    if (look.Progress == ProgressLook::Empty)
        ShowProgress(0, 0, QString());
    if (look.Progress == ProgressLook::Kept)
        ShowTransferText(QString());
    m_phoneTransferRunning = look.Progress == ProgressLook::Follows;
}

void MainForm::EnablePhoneControls() {
    const ListsHolding lists{m_userList.Count() > 0, m_phoneList.Count() > 0};
    const PhoneControls enabled = EnabledControls(m_phoneState, m_stopAsked, lists);
    for (const PhoneControl control : AllPhoneControls)
        Control(control)->setEnabled(enabled.testFlag(control));
}

void MainForm::ShowTransferText(const QString& text) {
    // It shares the bar with the state text and the progress bar; a text longer than the room
    // left ends in "..." and shows whole as the tool tip.
    const int room = statusBar()->width() - m_progressBar->width() -
                     m_statusPanel->fontMetrics().horizontalAdvance(m_statusPanel->text()) - 32;
    const QString shown =
        m_transferPanel->fontMetrics().elidedText(text, Qt::ElideRight, std::max(room, 0));
    m_transferPanel->setText(shown);
    m_transferPanel->setToolTip(shown == text ? QString() : text);
}

QString MainForm::StatusText() const {
    return m_statusPanel->text();
}

void MainForm::ShowIdentification(const PhoneIdentification& identification) {
    const auto show = [](QLabel* label, const QString& text) {
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
        label->setToolTip(label->text() == text ? QString() : text);
    };
    show(m_phoneNameLabel, identification.PhoneName);
    show(m_swVersionLabel, identification.SwVersion);
    show(m_languageGroupLabel, identification.LanguageGroup);
    show(m_chipsetLabel, identification.ChipsetId);
}

void MainForm::ShowProgress(int value, int maximum, const QString& text) {
    ShowTransferText(text);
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
    const QStringList names = m_dialogs->AskOpenFileNames(OpenTitle, CopyFileFilter);
    if (!names.isEmpty())
        OpenUserFiles(names);
}

void MainForm::OpenUserFiles(const QStringList& names) {
    OpenOutcome opened;
    {
        Hourglass hourglass;
        opened = OpenUserCopies(names, m_userList.Store().Blocks());
        if (opened.Outcome.Ok())
            m_editing->Open(m_userList, std::move(opened.Blocks), names);
    }
    if (!opened.Outcome.Ok())
        ShowFileFailure(QStringLiteral("The copy could not be opened."), opened.Outcome.Message());
}

void MainForm::SaveUsersButton_Click() {
    SaveUserList(m_user.UseSelected->isChecked());
}

bool MainForm::SaveUserList(bool useSelected) {
    if (m_userList.Count() == 0)
        return false;
    const QString name = m_dialogs->AskSaveFileName(SaveTitle, CopyFileFilter, CopySuffix);
    if (name.isEmpty())
        return false;
    const QList<int> positions = m_userList.SelectedPositions();
    FileOutcome saved;
    {
        Hourglass hourglass;
        const QList<EepromBlock> chosen =
            useSelected ? m_userList.SelectedBlocks() : m_userList.Store().Blocks();
        saved = SaveUserCopies(name, chosen, useSelected);
    }
    if (!saved.Ok()) {
        ShowFileFailure(QStringLiteral("The copy could not be saved."), saved.Message());
        return false;
    }
    // What the file holds now: the chosen blocks, or the first alone in one block file.
    if (useSelected)
        m_editing->MarkSaved(m_userList, positions);
    else if (CopyFormatOf(name) == CopyFormat::Eeprom)
        m_editing->MarkSaved(m_userList);
    else
        m_editing->MarkSaved(m_userList, {0});
    return true;
}

void MainForm::ShowFileFailure(const QString& what, const QString& message) {
    m_dialogs->ShowMessage(MessageIcon::Warning, ProgramTitle, what + QLatin1Char('\n') + message);
}

void MainForm::CopyLeftButton_Click() {
    m_editing->Copy(m_phoneList, m_userList, UserListSuffix);
}

void MainForm::CopyRightButton_Click() {
    m_editing->Copy(m_userList, m_phoneList, PhoneListSuffix);
}

void MainForm::SelectAll(BlockList& list, QTableView* view) {
    list.SelectAll();
    view->setFocus();
}

void MainForm::Delete(BlockList& list) {
    m_editing->Delete(list);
}

void MainForm::UserEEPList_ColumnClick(int column) {
    m_userList.ColumnClick(column);
}

void MainForm::PhoneEEPList_ColumnClick(int column) {
    if (!m_phoneTransferRunning)
        m_phoneList.ColumnClick(column);
}
