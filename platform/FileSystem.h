#pragma once
// File operations whose outcome is a plain yes or no.
#include <string>

namespace tachyra {

bool FileExists(const std::string& path);       // found and not a folder
bool DirectoryExists(const std::string& path);
bool CopyFileReplace(const std::string& from, const std::string& to);
bool DeleteFileAt(const std::string& path);
bool RemoveEmptyFolder(const std::string& path);
bool RenameReplace(const std::string& from, const std::string& to);
// The folder of the program's executable, with a trailing separator.
std::string ProgramFolder();
// Makes ProgramFolder() answer `folder` (with or without the trailing
// separator) from now on; "" returns to the executable's folder. For tests,
// which lay out a program folder of their own.
void OverrideProgramFolder(const std::string& folder);
// A new private folder in the temporary folder (mkdtemp); "" on failure.
std::string MakeScratchFolder();
std::string AbsolutePath(const std::string& path);
std::string PathSeparator();

} // namespace tachyra
