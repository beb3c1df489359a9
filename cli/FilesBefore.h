#pragma once
// Files as they were before a series of runs, to be put back when the series
// stores no result of its own: a warm-up run saves its report and result file
// like any run, and should every counted run then fail or be stopped, those
// files must not stand for the series.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tachyra::cli {

class FilesBefore {
public:
    // Reads each file now; one that is not there is not there afterwards either.
    explicit FilesBefore(const std::vector<std::string>& paths);
    // Writes each file back as it was, or deletes it. Throws Error when a file
    // cannot be written.
    void restore() const;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> files_;
};

} // namespace tachyra::cli
