#include "platform/process/win32/ProgramJob.h"

namespace tachyra {

namespace {

// Made once and never closed: only the end of the program closes it.
HANDLE ProgramJob()
{
    static const HANDLE job = [] {
        HANDLE made = ::CreateJobObjectA(nullptr, nullptr);
        if (!made)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            ::CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

} // namespace

bool TieToThisProgram(HANDLE process)
{
    const HANDLE job = ProgramJob();
    return job && ::AssignProcessToJobObject(job, process);
}

} // namespace tachyra
