/*
 * Turns button presses into commands that talk to the phone over one link: Init opens it and
 * brings up service mode, Load and Save move blocks between phone and list, and Exit closes it. As
 * the link's waits let the window work on, a second press can arrive while a command is still on
 * the stack; m_running tells what that press means, and m_stopProcess carries a Stop to the
 * running steps, which poll it. Steps that end normally set the window's next state themselves,
 * while a LinkError skips the rest of them and Run cleans up.
 */
#include "PhoneSession.h"

#include "AnswerMode.h"
#include "BlockListModel.h"
#include "ListEditing.h"
#include "QtSerialPort.h"
#include "ServiceBoot.h"
#include "TransferProgress.h"
#include "Transfers.h"

namespace {
// StartButtonClicked compares the button's caption with these texts, so they must match what the
// window puts on the button; a caption changed on one side alone would send a press down the wrong
// branch.
const QString InitCaption = QStringLiteral("Init");
const QString StopCaption = QStringLiteral("Stop");
const QString ExitCaption = QStringLiteral("Exit");
const QString ReadyText = QStringLiteral("Ready");
const QString StoppedText = QStringLiteral("Stopped.");

QString NotFoundQuestion(qint16 blockId) {
    return QStringLiteral("Block ") + NumberText(blockId) +
           QStringLiteral(" not found in phone's EEPROM. Do you want to delete it from the list?");
}
} // namespace

PhoneSession::PhoneSession(MainForm& window, SerialPort* port, QObject* parent)
    : QObject(parent), m_window(window), m_link(port ? port : new QtSerialPort) {}

PhoneSession::~PhoneSession() = default;

// --- The start button ---

void PhoneSession::StartButtonClicked() {
    // The caption decides what the press means. A "Stop" press arrives while InitSteps is still
    // waiting further down the stack, so it only leaves a request there and returns.
    const QString caption = m_window.StartButtonCaption();
    if (caption == StopCaption)
        AskToStop(Command::Init);
    else if (caption == ExitCaption)
        Run(Command::Exit, [this] { ExitAction(); });
    else if (m_running == Command::None)
        Init();
}

void PhoneSession::Init() {
    m_window.ApplyState(WindowState::InitRunning);
    // The flag stays true after a stopped command, so each command that can be stopped clears it
    // first; otherwise the new one would end at its first poll.
    m_stopProcess = false;
    Run(Command::Init, [this] { InitSteps(); });
}

// Steps that fail without throwing, and a Stop, go through ClosingSteps; a LinkError goes to
// EndAfterFailure instead. Both close the port and return the window to Idle.
void PhoneSession::InitSteps() {
    m_link.Open(m_window.SelectedPortName());
    m_window.SetStatusText(QStringLiteral("Scanning..."));
    BootOptions boot;
    boot.ShouldStop = [this] { return m_stopProcess; };
    boot.Sending = [this] { m_window.SetStatusText(QStringLiteral("Sending service boot...")); };
    // A Stop pressed while the image went out is seen right after it.
    if (SendServiceBoot(m_link, boot) != BootResult::Acknowledged || m_stopProcess)
        return ClosingSteps();
    m_window.SetStatusText(QStringLiteral("Getting info..."));
    if (IdentifyPhone(m_link, m_identity) == IdentifyResult::NoLink)
        return ClosingSteps();
    ShowIdentification();
    m_window.SetStatusText(QStringLiteral("Service mode ready."));
    // A Stop pressed during the queries leaves the button disabled until a transfer ends.
    m_window.SetStartButton(ExitCaption, !m_stopProcess);
    m_window.SetPhoneControlsEnabled(true);
}

void PhoneSession::ShowIdentification() {
    // Numbers of 0 are not shown: their labels keep what they showed.
    m_shown.PhoneName = m_identity.PhoneName;
    // m_shown outlives a single Init, so skipping a 0 leaves the former text in it, and
    // SetIdentification then passes that text on again.
    if (m_identity.SwVersion != 0)
        m_shown.SwVersion = QString::number(m_identity.SwVersion);
    m_shown.LanguageGroup = m_identity.LanguageGroup;
    if (m_identity.ChipsetId != 0)
        m_shown.ChipsetId = QString::number(m_identity.ChipsetId);
    m_window.SetIdentification(m_shown);
}

void PhoneSession::ExitAction() {
    // Must come before ClosingSteps, which closes the port this still talks through.
    ExitServiceMode(m_link);
    m_window.Editing().ClearHistory(m_window.PhoneList());
    // Emptied along with the labels, so that a number of 0 at the next Init cannot bring back the
    // text of the phone that has left.
    m_shown = {};
    m_window.ClearIdentification();
    ClosingSteps();
}

void PhoneSession::ClosingSteps() {
    m_window.SetStatusText(StoppedText);
    // "Init" enabled and the port list usable; the phone controls stay disabled.
    m_window.ApplyState(WindowState::Idle);
    m_link.Close();
}

// --- The phone's Load ---

void PhoneSession::LoadPhonesClicked() {
    const bool useSelected = m_window.UsePhoneSelected();
    if (m_window.PhoneList().Count() == 0 && useSelected)
        return;
    if (m_running == Command::Load)
        return AskToStop(Command::Load);
    if (m_running != Command::None)
        return;
    m_window.SetStatusText(QStringLiteral("Reading..."));
    m_window.ApplyState(WindowState::PhoneLoadRunning);
    m_stopProcess = false;
    // useSelected is captured by value, so the kind of read is settled at the press even if the
    // box changes while the command runs.
    Run(Command::Load, [this, useSelected] { useSelected ? SelectedRead() : FullRead(); });
}

void PhoneSession::FullRead() {
    BlockList& list = m_window.PhoneList();
    // Emptied first: a read that stops or fails must never leave a partial list behind.
    list.Fill({});
    TransferClock clock(QStringLiteral("numbers"));
    // If a LinkError leaves this call, the lines below are skipped and the list stays empty.
    FullReadResult result = ReadAllPhoneBlocks(m_link, Hooks(clock));
    list.Fill(std::move(result.Blocks));
    m_window.Editing().ClearHistory(list);
    m_window.Editing().MarkSaved(list);
    FinishTransfer(result.End == TransferEnd::Stopped);
}

// Reads the selected rows again in place. Block IDs and row positions are collected before the
// transfer, and entry n of one list belongs to entry n of the other; onBlock relies on that
// pairing.
void PhoneSession::SelectedRead() {
    BlockList& list = m_window.PhoneList();
    const QList<int> positions = list.SelectedPositions();
    QList<qint16> blockIds;
    for (int position : positions)
        blockIds.append(list.Store().At(position).BlockId);
    int removed = 0;
    AnswerMode answers(m_window.WindowDialogs());
    const auto onBlock = [&](int entry, qint16 blockId, const std::optional<EepromBlock>& read) {
        // Rows deleted so far have moved the later ones up. With positions 2, 5 and 7, deleting
        // the first makes removed 1, so the next block is found at 5 - 1 = 4. This needs ascending
        // positions and blocks reported in that order.
        const int position = positions.at(entry) - removed;
        if (read) {
            // Starts from the row's own block, so that fields other than Data and BlockVer keep
            // their values.
            EepromBlock block = list.Store().At(position);
            block.Data = read->Data;
            block.BlockVer = read->BlockVer;
            list.Model().Overwrite(position, block);
            m_window.Editing().MarkSaved(list, {position});
            return ReadVerdict::Continue;
        }
        switch (answers.Decide(NotFoundQuestion(blockId))) {
        case AnswerMode::Action::Perform:
            list.Model().RemovePositions({position});
            ++removed;
            break;
        case AnswerMode::Action::Leave:
            break;
        case AnswerMode::Action::Stop:
            // Ends the read here; rows already overwritten or deleted are not put back.
            return ReadVerdict::Cancel;
        }
        return ReadVerdict::Continue;
    };
    TransferClock clock(QStringLiteral("blocks"));
    const TransferEnd end = ReadSelectedPhoneBlocks(m_link, blockIds, onBlock, Hooks(clock));
    // Copied out first, because Fill replaces the contents of the store these blocks come from.
    QList<EepromBlock> blocks = list.Store().Blocks();
    list.Fill(std::move(blocks));
    m_window.Editing().ClearHistory(list);
    FinishTransfer(end == TransferEnd::Stopped);
}

// --- The phone's Save ---

void PhoneSession::SavePhonesClicked() {
    if (m_running == Command::Save)
        return AskToStop(Command::Save);
    if (m_running != Command::None)
        return;
    m_window.SetStatusText(QStringLiteral("Writing..."));
    m_window.ApplyState(WindowState::PhoneSaveRunning);
    m_stopProcess = false;
    Run(Command::Save, [this] { Write(); });
}

void PhoneSession::Write() {
    const BlockList& list = m_window.PhoneList();
    const WriteMode mode = m_window.UsePhoneSelected() ? WriteMode::Selected : WriteMode::All;
    // The selection is read when the loop reaches a row, not at the start.
    const auto blockAt = [&list, mode](int position) -> std::optional<EepromBlock> {
        // The row count is handed over once at the start, so a list that has become shorter since
        // then yields no block here instead of a position past its end.
        if (position >= list.Count())
            return std::nullopt;
        if (mode == WriteMode::Selected && !list.IsSelected(position))
            return std::nullopt;
        return list.Store().At(position);
    };
    TransferClock clock(QStringLiteral("blocks"));
    const TransferEnd end = WritePhoneBlocks(m_link, mode, list.Count(), blockAt, Hooks(clock));
    // A stopped write leaves the edited marks alone, since some rows may not have reached the
    // phone.
    if (end == TransferEnd::Finished && mode == WriteMode::All)
        m_window.Editing().MarkSaved(m_window.PhoneList());
    else if (end == TransferEnd::Finished)
        m_window.Editing().MarkSaved(m_window.PhoneList(), list.SelectedPositions());
    FinishTransfer(end == TransferEnd::Stopped);
}

// --- Shared by the transfers ---

TransferHooks PhoneSession::Hooks(TransferClock& clock) {
    // The hooks hold a reference to clock, so it must outlive the transfer; the callers keep it as
    // a local next to the call.
    TransferHooks hooks;
    hooks.Progress = [this, &clock](int value, int maximum) {
        m_window.SetProgress(value, maximum);
        m_window.SetTransferText(clock.Text(value, maximum));
    };
    hooks.ShouldStop = [this] { return m_stopProcess; };
    return hooks;
}

void PhoneSession::FinishTransfer(bool stopped) {
    m_window.SetStatusText(stopped ? StoppedText : ReadyText);
    m_window.SetTransferText({});
    // Captions back, "Exit" and every phone control enabled again.
    m_window.ApplyState(WindowState::ServiceReady);
}

void PhoneSession::AskToStop(Command command) {
    // Only a request: the command goes on until its steps next poll ShouldStop. The button is
    // disabled meanwhile but keeps its "Stop" caption.
    m_stopProcess = true;
    if (command == Command::Init)
        m_window.SetStartButton(StopCaption, false);
    else if (command == Command::Load)
        m_window.SetPhoneLoadButton(StopCaption, false);
    else
        m_window.SetPhoneSaveButton(StopCaption, false);
}

// --- Failures and closing ---

void PhoneSession::Run(Command command, const std::function<void()>& steps) {
    // Set before the steps start, so that a press handled during their waits sees the command; a
    // Save press during Load, for example, does nothing.
    m_running = command;
    try {
        steps();
    } catch (const LinkError& error) {
        EndAfterFailure(error);
    }
    // Cleared before the signal, so that a slot called directly by it finds no command running and
    // can start one, such as RunExitAction.
    m_running = Command::None;
    emit CommandEnded();
}

void PhoneSession::EndAfterFailure(const LinkError& error) {
    // Closing the window aborts a command: that needs no word.
    if (error.Reason() != LinkFailure::Aborted) {
        m_window.WindowDialogs().ShowMessage(MessageIcon::Critical, ProgramTitle,
                                             error.Message() + u'\n' + error.ReasonText());
    }
    m_link.Close();
    // Both lists stay as they are, so the user can save them and try Init again.
    m_shown = {};
    m_window.ClearIdentification();
    m_window.SetTransferText({});
    m_window.SetProgress(0, 0);
    m_window.SetStatusText(StoppedText);
    m_window.ApplyState(WindowState::Idle);
    // A failure during Load or Save can find "Stop" on that button, so both captions are put back,
    // disabled because the port is now closed.
    m_window.SetPhoneLoadButton(QStringLiteral("Load"), false);
    m_window.SetPhoneSaveButton(QStringLiteral("Save"), false);
}

void PhoneSession::RunExitAction() {
    // While a command runs the window's closing aborts it instead.
    if (m_running == Command::None)
        Run(Command::Exit, [this] { ExitAction(); });
}

void PhoneSession::AbortForClose() {
    // The aborted command ends through the catch in Run with the reason Aborted, so no message
    // appears, and CommandEnded tells when it is over.
    if (m_running != Command::None)
        m_link.Abort();
}
