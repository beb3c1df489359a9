// tachyra-cli: the benchmark without windows, started from the program folder
// like the desktop program.
#include "cli/FirstStart.h"
#include "cli/HeadlessBenchmark.h"
#include "cli/Options.h"
#include "common/VersionText.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The folder an export goes into must be there before hours of runs.
bool FolderExistsFor(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return folder.empty() || std::filesystem::is_directory(folder, error);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tachyra::cli;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    Options options;
    std::string error;
    if (ParseOptions(arguments, options, error)) {
        for (const std::string* path : {&options.jsonPath, &options.csvPath})
            if (!path->empty() && !FolderExistsFor(*path)) {
                error = "there is no folder for '" + *path + "'";
                break;
            }
    }
    if (!error.empty()) {
        std::cerr << "tachyra-cli: " << error << "\nTry 'tachyra-cli --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << UsageText();
        return 0;
    }
    if (options.version) {
        std::cout << tachyra::VersionText("tachyra-cli");
        return 0;
    }
    if (const std::optional<int> status = EnterUserProgramFolder(options))
        return *status;
    return RunHeadlessBenchmark(options);
}
