// What one commit costs the results server's publishing, without storage:
//   bench-publication [MACHINES] [COMMITS]
// fills a ResultsIndex with MACHINES machines (default 20,000), then for each
// of COMMITS commits (default 2,000) changes one machine's figures, builds
// the Publication as the storage worker does, and on that fresh publication
// asks for one machine's row, its rank and a page of the ranking by reports.
// Prints the microseconds a commit, a first machine lookup and a first
// sorted page take (medians over the commits).
#include "publish/Publication.h"
#include "publish/ResultsTable.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tachyra::server;

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Labels shaped like a run's, as tools/make-reports writes them.
std::string Label(int n)
{
    return "Test CPU " + std::to_string(n) + " @ " + std::to_string(2 + n % 3) + ".5GHz ( " +
           std::to_string(4 + n % 12) + "C / " + std::to_string(8 + n % 24) + "T )";
}

MachineSummary Machine(int n, int64_t tenths, int64_t reports)
{
    MachineSummary figures;
    figures.label = Label(n);
    figures.reports = reports;
    figures.medianTenths = tenths;
    figures.medianOf = reports;
    figures.encoderVersion = "x264 0.164.3095 baee400";
    figures.latestMs = 1798700000000LL + n * 1000LL;
    figures.latestId = n;
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const int machines = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int commits = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (machines < 1 || commits < 1) {
        std::fprintf(stderr, "usage: bench-publication [MACHINES] [COMMITS]\n");
        return 2;
    }
    std::mt19937 random(23);
    std::vector<MachineSummary> all;
    for (int n = 0; n < machines; ++n)
        all.push_back(Machine(n, 50 + static_cast<int64_t>(random() % 2000), 50));
    ResultsIndex index;
    index.fill(all);
    auto publication = std::make_shared<const Publication>(index.rows(), index.reportCount(), 1000, 0, nullptr);

    std::vector<double> commit, lookup, page;
    RankingQuery byReports;
    byReports.sort = RankingSort::Reports;
    std::size_t seen = 0; // keeps the lookups from being left out
    for (int i = 0; i < commits; ++i) {
        const int n = static_cast<int>(random() % static_cast<unsigned>(machines));
        const auto start = Clock::now();
        index.apply({{Label(n), Machine(n, 50 + static_cast<int64_t>(random() % 2000), 51 + i)}});
        auto next =
            std::make_shared<const Publication>(index.rows(), index.reportCount(), 1000, i * 1000LL, publication.get());
        publication = std::move(next); // the old one goes, as the last request lets go of it
        const auto published = Clock::now();
        const TableRow* row = publication->machine(Label(static_cast<int>(random() % static_cast<unsigned>(machines))));
        seen += row ? publication->rankOfRow(row) : 0;
        const auto found = Clock::now();
        seen += publication->slice(byReports).rows.size();
        const auto paged = Clock::now();
        commit.push_back(Micros(published - start));
        lookup.push_back(Micros(found - published));
        page.push_back(Micros(paged - found));
    }
    std::printf("%d machines, %d commits (medians): commit %.1f us, first machine lookup %.1f us, "
                "first page by reports %.1f us  [%zu]\n",
                machines, commits, Median(commit), Median(lookup), Median(page), seen);
    return 0;
}
