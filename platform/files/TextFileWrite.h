#pragma once
// Writing the program's text files: 8-bit bytes, no conversion, each file put
// in place whole through WriteFileReplacing (platform/FileSystem.h), so a
// failed write leaves the old file and a planted link is replaced, not followed.
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// Makes the file hold exactly these bytes. Throws Error
// "Cannot create file \"<full path>\". <system reason>" when the file cannot
// be made or put in place, "Cannot write file ..." when its bytes cannot be
// written (a full disk); the old file is then as it was.
void WriteTextFile(const std::string& path, std::string_view bytes);

// Throws the "Cannot create file ..." Error that WriteTextFile would throw
// when a file could not be put at `path` now (WhyFileCannotBeReplaced of
// platform/FileSystem.h); nothing when it could. For a check before long work
// whose end is that write.
void CheckTextFileCanBeWritten(const std::string& path);

// Every line followed by CR LF, the last one too.
void WriteTextFileLines(const std::string& path, const std::vector<std::string>& lines);

} // namespace tachyra
