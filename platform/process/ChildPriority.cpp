#include "platform/process/Process.h"

namespace tachyra {

std::string ChildPriorityText(ChildPriority priority)
{
    switch (priority) {
    case ChildPriority::RealTime:
        return "real-time";
    case ChildPriority::RaisedNice:
        // The step below real time: what each system grants without special rights.
#ifdef _WIN32
        return "high priority class";
#else
        return "raised nice value";
#endif
    case ChildPriority::Normal:
        return "normal";
    case ChildPriority::Unknown:
        break;
    }
    return "unknown";
}

std::string WhatGivesRealTimePriority()
{
#ifdef _WIN32
    return "administrator rights";
#else
    return "root or the CAP_SYS_NICE capability";
#endif
}

} // namespace tachyra
