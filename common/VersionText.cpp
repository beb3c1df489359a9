/*
 * Joins the caller's program name with the version values, and matches the option exactly and
 * case-sensitively, so "-v" is not a version request.
 */
#include "common/VersionText.h"
#include "common/Settings.h"

namespace tachyra {

std::string VersionText(std::string_view program)
{
    std::string text(program);
    text += ' ';
    text += ProgramVersion;
    text += "\nencoder: ";
    text += ExpectedEncoderVersion;
    text += " (as ";
    text += EncoderPath;
    text += ")\n";
    return text;
}

bool IsVersionOption(std::string_view argument) { return argument == "--version" || argument == "-V"; }

} // namespace tachyra
