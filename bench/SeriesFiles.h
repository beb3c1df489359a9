#pragma once
// Where the runs of a series save their reports and result files: a folder of
// the series' own in the program folder. The files from before the series
// stay as they are until the series stores its result; then only the stored
// run's report and result file are put in their places, each by a rename. So
// a series that stores nothing leaves them untouched (a link stays a link, a
// read-only or hard-linked file stays as it is), and a kill at any moment of
// a series loses none of them.
#include <string>

namespace tachyra {

// Whether `name` is one that a series gives its folder (".series-" and 12
// hexadecimal digits).
bool IsSeriesFolderName(const std::string& name);

// Removes what series that were killed left behind in `programFolder` ("" for
// the current folder): each folder of a series' name (never a link, nor
// anything of another name) with the files in it. Only for a program that
// holds the folder's run lock, so that no series still runs there. Folders
// that cannot be removed stay as they are.
void RemoveLeftSeriesFolders(const std::string& programFolder = {});

class SeriesFiles {
public:
    // Makes the folder in `programFolder` ("" for the current folder). Throws
    // Error when it cannot be made.
    explicit SeriesFiles(const std::string& programFolder = {});
    ~SeriesFiles(); // removes the folder and what is left in it
    SeriesFiles(const SeriesFiles&) = delete;
    SeriesFiles& operator=(const SeriesFiles&) = delete;

    // Where run `number` (of the warm-up runs, or of the counted ones) saves its files.
    std::string reportOf(bool warmUp, int number) const;
    std::string resultOf(bool warmUp, int number) const;

    // Puts counted run `number`'s report at `reportPath`, then its result
    // file at `resultPath`, each by a rename (on another file system by a
    // copy that is put in place whole). Throws Error when one cannot be put there.
    void store(int number, const std::string& reportPath, const std::string& resultPath) const;

private:
    std::string fileOf(bool warmUp, int number, const char* kind) const;

    std::string folder_;
};

} // namespace tachyra
