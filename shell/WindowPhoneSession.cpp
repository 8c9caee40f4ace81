#include "WindowPhoneSession.h"

#include "AnswerMode.h"
#include "BlockList.h"
#include "BlockListModel.h"
#include "FailureText.h"
#include "QtSerialPort.h"
#include "ServiceStart.h"
#include "TransferProgress.h"

namespace {

PhoneState StateOf(StartStep step) {
    switch (step) {
    case StartStep::Scanning:
        return PhoneState::Probing;
    case StartStep::SendingBoot:
        return PhoneState::SendingBoot;
    case StartStep::GettingInfo:
        return PhoneState::Identifying;
    }
    return PhoneState::Probing;
}

QString NotFoundQuestion(qint16 blockId) {
    return QStringLiteral("Block ") + NumberText(blockId) +
           QStringLiteral(" not found in phone's EEPROM. Do you want to delete it from the list?");
}

} // namespace

WindowPhoneSession::WindowPhoneSession(PhoneView& view, SerialPort* port, QObject* parent)
    : QObject(parent), m_view(view), m_link(port ? port : new QtSerialPort) {}

WindowPhoneSession::~WindowPhoneSession() = default;

// --- The state and the buttons ---

void WindowPhoneSession::Enter(PhoneState state) {
    m_state = state;
    m_view.ShowPhoneState(state, m_stopProcess);
}

bool WindowPhoneSession::Usable(PhoneControl control) const {
    return EnabledControls(m_state, m_stopProcess).testFlag(control);
}

bool WindowPhoneSession::Stops(PhoneControl control) const {
    return LookOf(m_state).Stopping.testFlag(control);
}

void WindowPhoneSession::AskToStop() {
    // The running command sees the flag where it looks for it; the button waits disabled.
    m_stopProcess = true;
    m_view.ShowPhoneState(m_state, m_stopProcess);
}

void WindowPhoneSession::StartButtonClicked() {
    if (!Usable(PhoneControl::StartButton))
        return;
    if (Stops(PhoneControl::StartButton))
        AskToStop();
    else if (LookOf(m_state).ServiceMode)
        Run([this] { ExitAction(); });
    else
        Init();
}

void WindowPhoneSession::LoadPhonesClicked() {
    if (!Usable(PhoneControl::LoadPhonesButton))
        return;
    if (Stops(PhoneControl::LoadPhonesButton))
        return AskToStop();
    const bool useSelected = m_view.UsePhoneSelected();
    if (useSelected && m_view.PhoneList().Count() == 0)
        return;
    m_stopProcess = false;
    Enter(PhoneState::Reading);
    Run([this, useSelected] { useSelected ? SelectedRead() : FullRead(); });
}

void WindowPhoneSession::SavePhonesClicked() {
    if (!Usable(PhoneControl::SavePhonesButton))
        return;
    if (Stops(PhoneControl::SavePhonesButton))
        return AskToStop();
    m_stopProcess = false;
    Enter(PhoneState::Writing);
    Run([this] { Write(); });
}

bool WindowPhoneSession::CloseRequested() {
    if (m_link.ReadState() != 0)
        return false;
    // Between two waits: the command ends at its next one, and the window with it.
    if (CommandRuns(m_state)) {
        m_link.Abort();
        return true;
    }
    if (LookOf(m_state).ServiceMode)
        Run([this] { ExitAction(); });
    return true;
}

// --- Init and Exit ---

void WindowPhoneSession::Init() {
    m_stopProcess = false;
    Enter(PhoneState::Opening);
    Run([this] {
        ServiceStartOptions start;
        start.Step = [this](StartStep step) { Enter(StateOf(step)); };
        start.ShouldStop = [this] { return m_stopProcess; };
        if (StartServiceMode(m_link, m_view.SelectedPortName(), m_identity, start) !=
            StartResult::ServiceMode)
            return Enter(PhoneState::Idle);
        ShowIdentification();
        Enter(PhoneState::ServiceReady);
    });
}

void WindowPhoneSession::ShowIdentification() {
    // Numbers of 0 are not shown: their labels keep what they showed.
    m_shown.PhoneName = m_identity.PhoneName;
    if (m_identity.SwVersion != 0)
        m_shown.SwVersion = QString::number(m_identity.SwVersion);
    m_shown.LanguageGroup = m_identity.LanguageGroup;
    if (m_identity.ChipsetId != 0)
        m_shown.ChipsetId = QString::number(m_identity.ChipsetId);
    m_view.ShowIdentification(m_shown);
}

void WindowPhoneSession::ExitAction() {
    ExitServiceMode(m_link);
    m_view.PhoneListHistoryEnds();
    m_shown = {};
    m_view.ShowIdentification(m_shown);
    Enter(PhoneState::Idle);
}

// --- The phone's Load ---

void WindowPhoneSession::FullRead() {
    BlockList& list = m_view.PhoneList();
    // Emptied first: a read that stops or fails must never leave a partial list behind.
    list.Fill({});
    TransferClock clock(TransferKind::FullRead);
    FullReadResult result = ReadAllPhoneBlocks(m_link, Hooks(clock));
    list.Fill(std::move(result.Blocks));
    m_view.PhoneListHistoryEnds();
    if (result.End == TransferEnd::Finished)
        m_view.PhoneListAsInPhone();
    FinishTransfer(result.End);
}

void WindowPhoneSession::SelectedRead() {
    BlockList& list = m_view.PhoneList();
    const QList<int> positions = list.SelectedPositions();
    QList<qint16> blockIds;
    for (int position : positions)
        blockIds.append(list.Store().At(position).BlockId);
    int removed = 0;
    AnswerMode answers(m_view.WindowDialogs());
    const auto onBlock = [&](int entry, qint16 blockId, const std::optional<EepromBlock>& read) {
        const int position = positions.at(entry) - removed;
        if (read) {
            EepromBlock block = list.Store().At(position);
            block.Data = read->Data;
            block.BlockVer = read->BlockVer;
            list.Model().Overwrite(position, block);
            m_view.PhoneRowsAsInPhone({position});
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
            return ReadVerdict::Cancel;
        }
        return ReadVerdict::Continue;
    };
    TransferClock clock(TransferKind::SelectedRead);
    const TransferEnd end = ReadSelectedPhoneBlocks(m_link, blockIds, onBlock, Hooks(clock));
    QList<EepromBlock> blocks = list.Store().Blocks();
    list.Fill(std::move(blocks));
    m_view.PhoneListHistoryEnds();
    FinishTransfer(end);
}

// --- The phone's Save ---

void WindowPhoneSession::Write() {
    const BlockList& list = m_view.PhoneList();
    const WriteMode mode = m_view.UsePhoneSelected() ? WriteMode::Selected : WriteMode::All;
    // The selection is read when the loop reaches a row, not at the start.
    const auto blockAt = [&list, mode](int position) -> std::optional<EepromBlock> {
        if (position >= list.Count())
            return std::nullopt;
        if (mode == WriteMode::Selected && !list.IsSelected(position))
            return std::nullopt;
        return list.Store().At(position);
    };
    TransferClock clock(TransferKind::Write);
    const TransferEnd end = WritePhoneBlocks(m_link, mode, list.Count(), blockAt, Hooks(clock));
    if (end == TransferEnd::Finished && mode == WriteMode::All)
        m_view.PhoneListAsInPhone();
    else if (end == TransferEnd::Finished)
        m_view.PhoneRowsAsInPhone(list.SelectedPositions());
    FinishTransfer(end);
}

// --- Shared by the transfers ---

TransferHooks WindowPhoneSession::Hooks(TransferClock& clock) {
    TransferHooks hooks;
    hooks.Progress = [this, &clock](int value, int maximum) {
        m_view.ShowProgress(value, maximum, clock.Text(value, maximum));
    };
    hooks.Found = [&clock](int found) { clock.SetFound(found); };
    hooks.ShouldStop = [this] { return m_stopProcess; };
    return hooks;
}

void WindowPhoneSession::FinishTransfer(TransferEnd end) {
    Enter(end == TransferEnd::Stopped ? PhoneState::TransferStopped : PhoneState::TransferDone);
}

// --- Failures ---

void WindowPhoneSession::Run(const std::function<void()>& steps) {
    try {
        steps();
    } catch (const LinkError& error) {
        EndAfterFailure(error);
    }
}

void WindowPhoneSession::EndAfterFailure(const LinkError& error) {
    // Closing the window aborts a command: that needs no word.
    if (error.Reason() != LinkFailure::Aborted) {
        m_view.WindowDialogs().ShowMessage(MessageIcon::Critical, ProgramTitle,
                                           WindowFailureText(error));
    }
    m_link.Close();
    // Both lists stay as they are, so the user can save them and try Init again.
    m_shown = {};
    m_view.ShowIdentification(m_shown);
    Enter(PhoneState::Idle);
}
