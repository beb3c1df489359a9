/*
 * Picks the address of the results server and keeps where it came from. ChooseServerHere gathers
 * the inputs from the environment and the settings file; ChooseServer, which reads neither itself,
 * takes the first usable one in the order option, environment, settings file, build default. An
 * input that is given but is no address is passed over, and a note on it travels in the choice.
 * The text functions at the end turn the choice into lines to show, with user name and password
 * cut from the address.
 */
#include "results/ServerChoice.h"

#include "common/Text.h"
#include "common/TextFile.h"
#include "platform/files/FileSystem.h"
#include "results/ResultsDownload.h"

#include <cctype>
#include <cstdlib>

namespace tachyra {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr std::size_t MostSettingsBytes = 64 * 1024;

std::string WithoutTrailingSlashes(std::string url)
{
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

// An unset variable gives nullopt, a set but empty one gives "". The value is copied because later
// changes to the environment may invalidate getenv's pointer.
std::optional<std::string> Environment(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The settings file's path in a message: it comes from HOME or
// XDG_CONFIG_HOME, and an escape sequence in it is shown, not sent.
std::string ShownPath(const std::string& path) { return EscapedForTerminal(path); }

// ShownServerAddress runs first, so a password in a refused value does not end up in the message.
std::string NoAddress(std::string_view value, const std::string& where)
{
    return where + " gives \"" + WithoutControls(ShownServerAddress(std::string(value))) +
           "\", which is no http:// or https:// address; it is not used.";
}

} // namespace

bool IsServerAddress(std::string_view text)
{
    std::string lower;
    for (const char c : text) {
        // Blanks, control characters and DEL are refused anywhere in the text; bytes from 0x80 up
        // pass.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0 && lower[scheme.size()] != '/')
            return true;
    return false;
}

// The last line with the key wins, also when its value is empty. The result is nullopt without
// such a line and "" for a key with nothing after its "=".
std::optional<std::string> SettingValue(std::string_view settingsText, std::string_view key)
{
    std::optional<std::string> value;
    for (const std::string& line : SplitTextLines(settingsText)) {
        const std::string_view text = Trimmed(line);
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || Trimmed(text.substr(0, equals)) != key)
            continue;
        std::string_view found = Trimmed(text.substr(equals + 1));
        // One pair of quotes is taken off; the length check keeps a lone quote from counting as
        // both ends.
        if (found.size() >= 2 && found.front() == '"' && found.back() == '"')
            found = found.substr(1, found.size() - 2);
        value = std::string(found);
    }
    return value;
}

ServerChoice ChooseServer(const ServerInputs& inputs)
{
    ServerChoice choice;
    choice.settingsPath = inputs.settingsPath;
    // Fills in the shared choice and returns a copy of it, so notes collected before the winning
    // input stay in the result.
    const auto take = [&](const std::string& value, ServerSource source) {
        choice.url = WithoutTrailingSlashes(value);
        choice.source = source;
        return choice;
    };
    // An empty option, variable or setting counts as not given and leaves no note.
    if (!inputs.option.empty()) {
        if (IsServerAddress(inputs.option))
            return take(inputs.option, ServerSource::CommandLine);
        choice.passedOver.push_back(NoAddress(inputs.option, "--server"));
    }
    if (inputs.environment && !inputs.environment->empty()) {
        if (IsServerAddress(*inputs.environment))
            return take(*inputs.environment, ServerSource::Environment);
        choice.passedOver.push_back(NoAddress(*inputs.environment, std::string(ServerEnvironmentVariable)));
    }
    if (inputs.settingsText) {
        if (const std::optional<std::string> value = SettingValue(*inputs.settingsText, ServerSettingKey);
            value && !value->empty()) {
            if (IsServerAddress(*value))
                return take(*value, ServerSource::SettingsFile);
            choice.passedOver.push_back(NoAddress(*value, "The settings file " + ShownPath(inputs.settingsPath)));
        }
    }
    // The build's default is taken without the address check, so a choice always comes back.
    return take(inputs.buildDefault, ServerSource::BuildDefault);
}

std::string UserSettingsPath()
{
    const std::string tail = PathSeparator() + "tachyra" + PathSeparator() + "tachyra.conf";
#ifdef _WIN32
    if (const std::optional<std::string> appData = Environment("APPDATA"); appData && !appData->empty())
        return *appData + tail;
    return {};
#else
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules ask, and HOME is
    // tried next. With neither the path is "", and ChooseServerHere then reads no settings file.
    if (const std::optional<std::string> config = Environment("XDG_CONFIG_HOME");
        config && !config->empty() && config->front() == '/')
        return *config + tail;
    if (const std::optional<std::string> home = Environment("HOME"); home && !home->empty())
        return *home + "/.config" + tail;
    return {};
#endif
}

ServerChoice ChooseServerHere(const std::string& option)
{
    ServerInputs inputs;
    inputs.option = option;
    inputs.environment = Environment(ServerEnvironmentVariable);
    inputs.settingsPath = UserSettingsPath();
    inputs.buildDefault = DefaultResultsServerUrl();
    std::string unreadable;
    // A missing file is normal and leaves no note. A directory of that name goes on to the read,
    // so that it is not passed over as if nothing were there.
    if (!inputs.settingsPath.empty() && (FileExists(inputs.settingsPath) || DirectoryExists(inputs.settingsPath))) {
        RegularFileRead read = ReadRegularFile(inputs.settingsPath, Links::Follow, MostSettingsBytes);
        // The size case is recognised by comparing the reason with LargerThanText for the same
        // limit, so both calls must keep the same number.
        if (read.ok)
            inputs.settingsText = std::move(read.bytes);
        else if (read.reason == LargerThanText(MostSettingsBytes))
            unreadable = "The settings file " + ShownPath(inputs.settingsPath) + " is larger than " +
                         std::to_string(MostSettingsBytes) + " bytes; it is not read.";
        else
            unreadable = "The settings file " + ShownPath(inputs.settingsPath) + " cannot be read (" + read.reason + ").";
    }
    // ChooseServer starts a fresh choice, so the note on an unreadable file can only be added
    // afterwards. It comes last, and is there even when the option or the variable won.
    ServerChoice choice = ChooseServer(inputs);
    if (!unreadable.empty())
        choice.passedOver.push_back(unreadable);
    return choice;
}

std::string ServerSourceText(const ServerChoice& choice)
{
    switch (choice.source) {
    case ServerSource::CommandLine:
        return "--server";
    case ServerSource::Environment:
        return std::string(ServerEnvironmentVariable);
    case ServerSource::SettingsFile:
        return "the settings file " + ShownPath(choice.settingsPath);
    case ServerSource::BuildDefault:
        break;
    }
    return "the build's default";
}

std::string ShownServerAddress(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    const std::size_t at = url.rfind('@', hostEnd == std::string::npos ? std::string::npos : hostEnd);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

std::string ServerChoiceText(const ServerChoice& choice)
{
    return "Results server: " + WithoutControls(ShownServerAddress(choice.url)) + " (from " +
           WithoutControls(ServerSourceText(choice)) + ")";
}

// Unlike ServerChoiceText this ends each line with a line feed and adds the notes on inputs that
// were passed over, in the order they were collected.
std::string ServerVersionText(const ServerChoice& choice)
{
    std::string text = "results server: " + WithoutControls(ShownServerAddress(choice.url)) + " (from " +
                       WithoutControls(ServerSourceText(choice)) + ")\n";
    for (const std::string& note : choice.passedOver)
        text += note + "\n";
    return text;
}

} // namespace tachyra
