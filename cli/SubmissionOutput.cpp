/*
 * Tells the outcome of sending a report, in words and as an exit status. SubmitReportFile reads
 * the file, sends its bytes while it watches for an interrupt, and leaves the answer to
 * ShowSubmitAnswer unless an interrupt came.
 */
#include "cli/SubmissionOutput.h"

#include "common/Text.h"
#include "platform/process/Interrupt.h"

#include <atomic>
#include <iostream>

namespace tachyra::cli {

int ShowSubmitAnswer(const SubmitAnswer& answer, std::ostream& out)
{
    if (answer.stopped)
        return 1;
    // Puts buffered standard output ahead of words that may go to standard error.
    std::cout.flush();
    (answer.taken ? out : std::cerr) << answer.words << std::endl;
    if (answer.taken)
        return 0;
    return answer.tryLater ? RetryLaterExitStatus : 1;
}

int SubmitReportFile(const std::string& path, const std::string& serverOption)
{
    const ReportToSend report = ReadReportToSend(path);
    if (!report.notSent.empty()) {
        std::cerr << "The report '" << EscapedForTerminal(path) << "' " << report.notSent << "; nothing was sent."
                  << std::endl;
        return 1;
    }
    std::atomic<int> interrupted{-1};
    InterruptWatch watch([&interrupted](InterruptKind kind) {
        // The exchange succeeds only while the value is still -1, so the first interrupt decides
        // the exit status.
        int none = -1;
        interrupted.compare_exchange_strong(none, static_cast<int>(kind));
    });
    const SubmitAnswer answer = SubmitReport(serverOption, report.bytes, {}, [&interrupted] { return interrupted >= 0; });
    // Comes before the answer is looked at, so an interrupt wins even over a report that was
    // taken.
    if (interrupted >= 0) {
        std::cerr << "Stopped; the report may or may not have reached the results server." << std::endl;
        return InterruptExitStatus(static_cast<InterruptKind>(interrupted.load()));
    }
    return ShowSubmitAnswer(answer);
}

} // namespace tachyra::cli
