#include "desktop/MainWindowLogic.h"

#include "bench/RunLock.h"
#include "bench/SubmittedRunConditions.h"
#include "common/Error.h"
#include "common/Numbers.h"
#include "common/ProgramValues.h"
#include "common/Settings.h"
#include "report/ClipReference.h"
#include "results/ResultFiles.h"
#include "ui/Captions.h"
#include "ui/MessageBox.h"
#include "ui/UiThread.h"

#include <clocale>
#include <exception>

namespace tachyra {

std::vector<std::string> BuiltInInformationText()
{
    // The same words as res/x264/Readme.txt, for a program folder without it.
    const std::string rule(84, '=');
    return {
        rule,
        "Tachyra measures how fast this machine's processors encode video with x264,",
        "a free software encoder for H.264/MPEG-4 AVC video.",
        "",
        "Press Start to run the test. The encoder runs over the test clip",
        "x264/SVT_1080p50.mkv at its default settings and at the highest priority the",
        "system allows, so the machine is fully busy until the run ends. The result is",
        "the encoder's frame rate.",
        "",
        "The test clip is 500 frames of 1920 x 1080 at 50 frames per second (10 seconds),",
        "made by this program with ffmpeg and x264 (tools/make-clip.sh): moving test",
        "patterns blended with a changing game-of-life texture and temporal grain,",
        "compressed to H.264/AVC at about 30 Mbit/s in Matroska. It is the same on",
        "every machine, " + GroupedDigits(ReferenceClip.size) + " bytes with the SHA-256",
        std::string(ReferenceClip.sha256),
        "and the program checks it before every run, so that every result in the",
        "table comes from the same work.",
        "",
        "After a finished run the report file, named after this machine, is saved in",
        "the program folder. It ends with a verification code.",
        "",
        "Press Compare to see this machine's result beside the results of other machines.",
        rule,
    };
}

namespace {

// The encoder's priority in words when it was not real time; "" when it was,
// or when that is not known.
std::string PriorityWords(ChildPriority priority)
{
    switch (priority) {
    case ChildPriority::Normal:
        return "normal priority";
    case ChildPriority::RaisedNice:
        return "raised priority";
    case ChildPriority::RealTime:
    case ChildPriority::Unknown:
        break;
    }
    return {};
}

} // namespace

MainWindowLogic::MainWindowLogic(Form1Options options)
    : options_(std::move(options)), run_(Ui(), true),
      benchmarkControls_(run_.controls()), comparisonControls_{.button2 = run_.button2(),
                                                               .pageControl1 = run_.pageControl1(),
                                                               .listBox1 = run_.listBox1(),
                                                               .embeddedWB1 = embeddedWB1_,
                                                               .embeddedWB2 = embeddedWB2_,
                                                               .downloadRunning = [this] { return jvThread2_.running(); },
                                                               .noTableAdvice = {}},
      jvThread2_(
          Ui(),
          [this] {
    ResultsFetch fetch = JvThread2Execute(options_.server.url, [this] { return jvThread2_.terminated(); });
    std::lock_guard lock(fetchMutex_);
    fetch_ = fetch;
          },
          [this] { tableFetched(); }),
jvThread3_(
    Ui(), [this] { JvThread3Execute(options_.probeInputs); }, [this] { JvThread3FinishAll(); }),
submitTask_(
    Ui(),
    [this] {
    std::string report;
    std::string conditions;
    {
        std::lock_guard lock(submitMutex_);
        report = sending_;
        conditions = sendingConditions_;
    }
    SubmitAnswer answer =
        SubmitReportTo(options_.server.url, report, conditions, [this] { return submitTask_.terminated(); });
    std::lock_guard lock(submitMutex_);
    submitResult_ = std::move(answer);
    },
    [this] { showSubmitAnswer(); })
{
    std::string infoText;
    for (const std::string& line : BuiltInInformationText())
        infoText += line + "\r\n";
    memo1().setText(infoText);
    embeddedWB1_.assign(InitialChartPage());

    // The buttons change with the run and with Compare; Submit follows Start.
    button1().onChange([this] {
        notify(&MainWindowView::buttonsChanged);
        notify(&MainWindowView::submitControlsChanged);
    });
    button2().onChange([this] { notify(&MainWindowView::buttonsChanged); });
    pageControl1().onChange([this] {
        notify(&MainWindowView::pageChanged);
        notify(&MainWindowView::bannerChanged);
        notify(&MainWindowView::submitControlsChanged);
    });

    // A run that did not get real-time priority says so below its closing
    // lines; the result itself shows large.
    run_.resultStored = [this] {
        if (const std::string notice = PriorityNotice(benchmarkControls_.outcome.encoderPriority); !notice.empty())
            memo1().add(notice);
        lastPriority_ = PriorityWords(benchmarkControls_.outcome.encoderPriority);
        showResult(benchmarkControls_.outcome.resultLine);
        lastReport_ = benchmarkControls_.outcome.report;
        lastConditions_ = ConditionsJson(run_.record(1), runConditions_);
        // Beside the report, for a Submit after a restart or of the file.
        KeepConditionsBeside(ReportFileName(SystemLabel), lastReport_, lastConditions_);
        notify(&MainWindowView::submitControlsChanged);
    };
    // With a server to send to, the closing lines say that Submit sends the report there.
    if (!options_.server.url.empty())
        benchmarkControls_.howToSubmit = "Submit sends it to " + ShownServerAddress(options_.server.url) + ".";

    statusLine_.text = DownloadStatusLine(options_.server, {});
    statusLine_.toolTip = statusLine_.text;
}

MainWindowLogic::~MainWindowLogic()
{
    endTasks();
    button1().onChange({});
    button2().onChange({});
    pageControl1().onChange({});
}

void MainWindowLogic::endTasks()
{
    // The tasks end after this; a probe that ends now must not show the window.
    closing_ = true;
    // The run's task ends first: its end shows the result.
    jvThread1().stop();
    jvThread1().waitFor();
    jvThread2_.stop();
    jvThread2_.waitFor();
    jvThread3_.stop();
    jvThread3_.waitFor();
    submitTask_.stop();
    submitTask_.waitFor();
    view_ = nullptr;
}

void MainWindowLogic::notify(void (MainWindowView::*change)())
{
    if (view_)
        (view_->*change)();
}

void MainWindowLogic::guarded(const std::function<void()>& handler)
{
    // An error that ends an event handler is shown, and the program goes on.
    try {
        handler();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

void MainWindowLogic::FormCreate()
{
    OwnFps = 0;
    // Number formatting and parsing use "." whatever the user's locale says.
    std::setlocale(LC_NUMERIC, "C");

    // Without the file the built-in text stays; start-up goes on, since only
    // the probe's end reveals the window.
    guarded([this] { memo1().loadText(ReadInformationText()); });
    guarded([] { PromoteResultsTable(); });

    if (!options_.is64BitOs()) {
        ShowNot64BitWarning();
        button1().setEnabled(false);
    }

    jvThread2_.start();
    jvThread3_.start();
    updateTableTexts();
}

void MainWindowLogic::splashShown()
{
    splashShown_ = true;
    if (probeEnded_)
        JvThread3FinishAll();
}

void MainWindowLogic::JvThread3FinishAll()
{
    // Once closing has begun the window never comes back.
    if (closing_ || Ui().terminating())
        return;
    if (!splashShown_) {
        probeEnded_ = true;
        return;
    }
    // The label is known now: the last run's report of this machine, from
    // before a restart, is this run's to submit.
    if (lastReport_.empty()) {
        const ReportToSend last = ReadReportToSend(ReportFileName(SystemLabel));
        if (last.notSent.empty()) {
            lastReport_ = last.bytes;
            lastConditions_ = last.conditions;
            lastPriority_ = PriorityWords(PriorityInConditions(lastConditions_));
        }
    }
    notify(&MainWindowView::submitControlsChanged);
    notify(&MainWindowView::bannerChanged);
    if (view_)
        view_->revealMainWindow();
    revealed_ = true;
}

void MainWindowLogic::FormClose()
{
    closing_ = true;
    notify(&MainWindowView::submitControlsChanged);
    jvThread1().stop();
    // An encoder of the folder that another program's run started is not this window's to stop.
    if (!AnotherRunHoldsTheFolder())
        options_.killProcess(std::string(EncoderPath));
    jvThread1().waitFor();
    jvThread2_.stop();
    jvThread2_.waitFor();
    submitTask_.stop();
    submitTask_.waitFor();
    Ui().setTerminating();
}

void MainWindowLogic::Button1Click()
{
    // A run started while the window closes would outlive the close's waits.
    if (closing_)
        return;
    guarded([this] {
        // The system's conditions before the run, the load above all, to go with its report.
        if (button1().caption() == StartCaption && !jvThread1().running())
            runConditions_ = SystemConditions::Read();
        tachyra::Button1Click(benchmarkControls_);
        // A new run's result replaces the last one's.
        if (jvThread1().running())
            showResult({});
    });
}

void MainWindowLogic::tableFetched()
{
    const bool afterSubmit = fetchAfterSubmit_;
    fetchAfterSubmit_ = false;
    updateTableTexts();
    // The results page open meanwhile shows the new table at once.
    if (afterSubmit && !closing_ && page() == 1 && button2().caption() == InfoCaption) {
        // The task's body has ended; only this, its finish, still counts it as running.
        guarded([] { PromoteResultsTable(); });
        button2().setCaption(std::string(CompareCaption));
        Button2Click();
    }
}

void MainWindowLogic::Button2Click()
{
    const bool opening = button2().caption() == CompareCaption;
    // The table fetched anew after a Submit is on its way: Compare waits for
    // it (handling UI events), so that it shows the report just sent.
    if (opening && fetchAfterSubmit_)
        jvThread2_.waitFor();
    guarded([this, opening] {
        // Compare never runs into the end of a run that is still writing its result.
        WaitForRunToEnd(benchmarkControls_);
        comparisonControls_.noTableAdvice = NoTableAdvice(options_.server, tableFetchState());
        try {
            tachyra::Button2Click(comparisonControls_);
        } catch (...) {
            if (!comparisonControls_.tableNotShown.empty()) {
                comparePage_ = {};
                comparePage_.kind = ComparePageState::Kind::NotShown;
                comparePage_.notShown = comparisonControls_.tableNotShown;
                notify(&MainWindowView::comparePageChanged);
            }
            throw;
        }
        if (!opening || pageControl1().index() != 1)
            return;
        // Compare empties the work list when there is no table, and draws a
        // table only when it has rows.
        comparePage_ = listBox1().count() > 0 ? ComparePageFromRows(OwnFps, listBox1())
                                              : ComparePageWithoutTable(OwnFps, comparisonControls_.noTableAdvice);
        notify(&MainWindowView::comparePageChanged);
    });
    // The notice follows the table Compare found, also after an error.
    updateTableTexts();
}

void MainWindowLogic::Image3Click()
{
    if (view_)
        view_->openWebPage(std::string(ForumThreadUrl));
}

TableFetchState MainWindowLogic::tableFetchState() const
{
    TableFetchState state;
    state.running = jvThread2_.running();
    std::lock_guard lock(fetchMutex_);
    if (fetch_) {
        state.result = fetch_->table;
        state.noReports = fetch_->noReports;
    }
    return state;
}

TableNoticeState MainWindowLogic::tableNotice() const
{
    return TableNoticeFor(options_.server, tableFetchState(), comparisonControls_.tableNotShown);
}

void MainWindowLogic::updateTableTexts()
{
    // Once a report has been sent, the line below the log tells how that went.
    if (!submitStatusShown_) {
        StatusLineState status;
        status.text = DownloadStatusLine(options_.server, tableFetchState());
        status.toolTip = status.text;
        for (const std::string& note : options_.server.passedOver)
            status.toolTip += "\n" + note;
        statusLine_ = std::move(status);
        notify(&MainWindowView::statusLineChanged);
    }
    notify(&MainWindowView::tableNoticeChanged);
}

void MainWindowLogic::showResult(const std::string& resultLine)
{
    result_ = {};
    if (!resultLine.empty()) {
        const ResultLineParts parts = TakeApartResultLine(resultLine);
        result_.shown = true;
        result_.fpsText = parts.fpsText;
        result_.label = parts.label;
        result_.line = resultLine;
        result_.priority = lastPriority_;
    }
    notify(&MainWindowView::resultChanged);
    notify(&MainWindowView::bannerChanged);
}

ButtonsState MainWindowLogic::buttons()
{
    return {{button1().caption(), button1().enabled()}, {button2().caption(), button2().enabled()}};
}

BannerState MainWindowLogic::banner()
{
    const bool resultsPage = pageControl1().index() == 1;
    BannerState banner;
    banner.resultVisible = result_.shown && !resultsPage;
    banner.searchVisible = resultsPage;
    banner.submitVisible = !resultsPage && !options_.server.url.empty();
    if (!lastPriority_.empty() && !banner.resultVisible && !banner.searchVisible)
        banner.caption = BannerCaptionStart + lastPriority_;
    return banner;
}

SubmitControlsState MainWindowLogic::submitControls()
{
    SubmitControlsState state;
    const bool sending = submitTask_.running();
    state.visible = banner().submitVisible;
    state.caption = sending ? "Stop" : "Submit";
    // Nothing is sent while the encoder runs: the traffic would take from it,
    // and the run's report is not there yet.
    state.enabled = sending || (button1().caption() == StartCaption && !closing_);
    state.thisRunEnabled = !sending && !lastReport_.empty();
    state.fileEnabled = !sending;
    state.toolTip = sending ? "Stop the sending of the report"
                            : "Send the report to " + ShownServerAddress(options_.server.url);
    return state;
}

void MainWindowLogic::SubmitClick()
{
    if (submitTask_.running()) {
        submitTask_.stop();
        return;
    }
    if (!lastReport_.empty())
        return submit(lastReport_, lastConditions_);
    notify(&MainWindowView::offerSubmitChoice);
}

void MainWindowLogic::submitThisRun()
{
    if (!lastReport_.empty())
        submit(lastReport_, lastConditions_);
}

void MainWindowLogic::submitReportFile(const std::string& path)
{
    if (submitTask_.running())
        return;
    const ReportToSend report = ReadReportToSend(path);
    if (!report.notSent.empty()) {
        const std::string words = "The report \"" + path + "\" " + report.notSent + "; nothing was sent.";
        memo1().add(words);
        showSubmitStatus(words, {}, true);
        return;
    }
    submit(report.bytes, report.conditions);
}

void MainWindowLogic::submit(std::string report, std::string conditions)
{
    if (closing_ || options_.server.url.empty() || submitTask_.running())
        return;
    {
        std::lock_guard lock(submitMutex_);
        sending_ = std::move(report);
        sendingConditions_ = std::move(conditions);
        submitResult_.reset();
    }
    showSubmitStatus("Sending the report to " + ShownServerAddress(options_.server.url) + " ...", {}, false);
    submitTask_.start();
    notify(&MainWindowView::submitControlsChanged);
}

void MainWindowLogic::showSubmitAnswer()
{
    {
        std::lock_guard lock(submitMutex_);
        submitAnswer_ = submitResult_;
    }
    notify(&MainWindowView::submitControlsChanged);
    if (!submitAnswer_ || closing_)
        return;
    // In the log, to be read in full and copied; below it, with the page's link.
    memo1().add(submitAnswer_->words);
    showSubmitStatus(submitAnswer_->words, submitAnswer_->page, !submitAnswer_->taken);
    // The table fetched at start has not got the report: the next Compare
    // shows the table fetched anew.
    if (submitAnswer_->taken && jvThread2_.start()) {
        fetchAfterSubmit_ = true;
        updateTableTexts();
    }
}

void MainWindowLogic::showSubmitStatus(const std::string& text, const std::string& page, bool failed)
{
    submitStatusShown_ = true;
    StatusLineState status;
    status.tone = failed ? StatusLineState::Tone::Failure : StatusLineState::Tone::Answer;
    status.text = text;
    status.toolTip = text;
    status.page = page;
    if (!page.empty()) {
        status.linkText = "Open its page";
        // The words up to the page's address, which the link stands for.
        if (const std::size_t at = status.text.find(" Its page: "); at != std::string::npos)
            status.text.resize(at);
    }
    statusLine_ = std::move(status);
    notify(&MainWindowView::statusLineChanged);
}

SearchState MainWindowLogic::findMachine(const std::string& query, bool next)
{
    const int row = FindMachineRow(listBox1(), query, next ? embeddedWB1_.focusTable() : -1);
    SearchState state;
    state.missed = !query.empty() && row < 0;
    if (row >= 0) {
        embeddedWB1_.setFocusTable(row);
        comparePage_.focusRow = row;
        notify(&MainWindowView::comparePageChanged);
    }
    return state;
}

} // namespace tachyra
