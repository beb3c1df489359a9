/*
 * Carries a download's body from a temporary file to its target; `file_` and `path_` record what
 * discard still has to clean up.
 */
#include "platform/PartFile.h"

#include "platform/FileSystem.h"

namespace tachyra {

bool PartFile::open(const std::string& target)
{
    discard();
    target_ = target;
    file_ = CreateFileBeside(target, path_);
    if (file_ == -1)
        path_.clear();
    return file_ != -1;
}

bool PartFile::write(const char* data, std::size_t length) { return file_ != -1 && WriteToFile(file_, data, length); }

bool PartFile::commit()
{
    if (file_ == -1)
        return false;
    const bool closed = FlushAndCloseFile(file_);
    file_ = -1;
    // On failure `path_` stays set, so that discard, at the latest from the destructor, deletes
    // the file.
    if (!closed || !RenameReplace(path_, target_))
        return false;
    path_.clear();
    return true;
}

void PartFile::discard()
{
    if (file_ != -1)
        CloseFile(file_);
    file_ = -1;
    if (!path_.empty())
        DeleteFileAt(path_);
    path_.clear();
}

} // namespace tachyra
