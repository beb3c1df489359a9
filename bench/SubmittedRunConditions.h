#pragma once
// A run's conditions as the results server takes them beside its report
// (report/SubmittedConditions.h names the fields and their bounds).
#include "bench/SeriesRecord.h"

#include <string>

namespace tachyra {

// The run's conditions as the results server takes them: its priority, clock,
// steal and other processes during the encode, the system's, and the SHA-256
// of the reference clip that the run was checked against.
std::string ConditionsJson(const RunRecord& run, const SystemConditions& system);

// The encoder's priority that conditions of ConditionsJson's form name;
// Unknown when they name none or are no such JSON.
ChildPriority PriorityInConditions(const std::string& conditions);

} // namespace tachyra
