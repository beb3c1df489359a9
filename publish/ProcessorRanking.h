#pragma once
// The processors as the site ranks them: one row per processor (its labels
// without their clock, StorageRules.h's MachineProcessor) with the figures
// storage keeps of it, in every order the site shows, kept up to date from
// the processors whose figures changed.
#include "storage/Storage.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tachyra::server {

struct ProcessorRow {
    ProcessorSummary figures;
    std::string name;       // as the site shows it, UTF-8: "AMD Ryzen 9 7950X ( 16C / 32T )"
    std::string searchName; // the name in lower case
};

struct RankedProcessors {
    std::vector<std::shared_ptr<const ProcessorRow>> rows; // holds them, by processor (bytes)
    std::vector<const ProcessorRow*> byProcessor;          // the same, to find one
    std::vector<const ProcessorRow*> byMedian;             // fastest first, equal medians by name
    std::vector<const ProcessorRow*> byReports;            // most first
    std::vector<const ProcessorRow*> byName;               // natural order (publish/NameOrder.h)
    std::vector<const ProcessorRow*> byLatest;             // newest first

    const ProcessorRow* find(std::string_view processor) const;
    // Its place by median, 1 for the fastest; 0 for a row not among these.
    std::size_t rankOf(const ProcessorRow& row) const;
    // How many processors' medians are below `tenths`.
    std::size_t below(int64_t tenths) const;
};

// The name a processor is shown by: the processor without the "@ " that
// stood before the clock, UTF-8.
std::string ProcessorName(const std::string& processor);

class ProcessorIndex {
public:
    void fill(const std::vector<ProcessorSummary>& processors);
    // Each processor with its figures now, or nothing when it has no
    // published report any more; true when anything changed.
    bool apply(const std::vector<std::pair<std::string, std::optional<ProcessorSummary>>>& changes);
    // The rows in every order; the same object until the next change.
    std::shared_ptr<const RankedProcessors> rows();

private:
    std::map<std::string, std::shared_ptr<const ProcessorRow>> rows_;
    std::shared_ptr<const RankedProcessors> ranked_;
};

} // namespace tachyra::server
