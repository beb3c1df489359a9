#pragma once
// A series of runs for other programs: one JSON document, or CSV with one row
// per finished run.
#include "bench/SeriesRecord.h"
#include "results/Submission.h"

#include <string>

namespace tachyra::cli {

// The machine label, the warm-up runs' frame rates, every finished run (frame
// rate, result line, verification code, encoder priority, clock, steal, other
// processes, the encoder's processor time, when it stored its result), how the series ended, the
// statistics, the warnings, the run conditions and the program's version. Readings that
// are not available are null. Texts that are not UTF-8 get U+FFFD for the
// bytes that do not fit.
// With `submitted` (--submit), "submission" holds the results server's answer
// to the stored run's report: its outcome ("accepted", "held", "already
// there", "not taken", "stopped"), its report number and page, and the
// answer in words; null when nothing was sent (`submission` is nullptr).
std::string SeriesJson(const SeriesRecord& series, bool submitted = false, const SubmitAnswer* submission = nullptr);

// A header row, then one row per finished counted run, each with the
// series' warnings ("spread", "steal", blank-separated); fields quoted where they need
// it, rows ended by CR LF. Readings that are not available are empty.
std::string SeriesCsv(const SeriesRecord& series);

} // namespace tachyra::cli
