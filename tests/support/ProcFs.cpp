/*
 * Reads process state out of /proc. ReadStat fetches a stat file whole, StatFields cuts it into
 * numbered fields, and the child list and the end-of-process check rest on that pair. An
 * unreadable file becomes empty text and then an empty field list, so a process that vanishes
 * midway counts as gone instead of raising an error.
 */
#include "support/ProcFs.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tachyra::test {

int OwnProcessId()
{
    std::error_code error;
    // The link's target is the reader's own pid in digits.
    return std::stoi(fs::read_symlink("/proc/self", error).string());
}

int OpenDescriptorCount()
{
    // Listing the folder opens one descriptor of its own, on every count alike.
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

std::string ReadStat(const std::string& statPath)
{
    std::ifstream in(statPath);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> StatFields(const std::string& statText)
{
    // The command name (field 2) may hold blanks and brackets: it ends at the last ')'.
    std::size_t open = statText.find('(');
    std::size_t close = statText.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return {};
    std::vector<std::string> fields;
    // "12 (a) b) S 1" gives "12", "a) b", "S" and "1"; open - 1 drops the blank before the
    // bracket.
    fields.push_back(statText.substr(0, open > 0 ? open - 1 : 0));
    fields.push_back(statText.substr(open + 1, close - open - 1));
    std::istringstream rest(statText.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    // Field numbers count from 1.
    fields.insert(fields.begin(), std::string());
    return fields;
}

std::vector<ChildProcess> ChildProcesses(int parent)
{
    const std::string self = std::to_string(parent);
    std::vector<ChildProcess> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Folders of processes have names of digits alone; the rest of /proc is skipped.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::vector<std::string> fields = StatFields(ReadStat(entry.path().string() + "/stat"));
        // Field 4 is the parent's pid and field 3 the state. The size check passes over a process
        // that ended after the folder was listed.
        if (fields.size() > 4 && fields[4] == self)
            children.push_back({std::stoi(name), fields[3].empty() ? '?' : fields[3][0]});
    }
    return children;
}

int ZombieChildCount()
{
    int zombies = 0;
    for (const ChildProcess& child : ChildProcesses())
        zombies += child.state == 'Z';
    return zombies;
}

bool ProcessEnded(int pid)
{
    const std::vector<std::string> fields = StatFields(ReadStat("/proc/" + std::to_string(pid) + "/stat"));
    return fields.size() < 4 || fields[3] == "Z" || fields[3] == "X";
}

} // namespace tachyra::test
