#pragma once
// Which results server the programs talk to (the table's and the information
// text's download, and submissions), chosen at run time. The strongest source
// wins: --server, then the environment variable TACHYRA_SERVER, then the line
// "server = URL" of the user's settings file, then the build's
// ResultsServerHost. Both front ends ask here, so they always agree.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

inline constexpr std::string_view ServerEnvironmentVariable = "TACHYRA_SERVER";
// The settings file's key for the server.
inline constexpr std::string_view ServerSettingKey = "server";

enum class ServerSource { CommandLine, Environment, SettingsFile, BuildDefault };

struct ServerChoice {
    std::string url; // http(s)://host[:port][/path] without a trailing "/"
    ServerSource source = ServerSource::BuildDefault;
    std::string settingsPath;            // the settings file that was looked at; "" when none
    std::vector<std::string> passedOver; // stronger values that are no address, in words
};

// What the choice is made from, gathered by ChooseServerHere (and by tests).
struct ServerInputs {
    std::string option;                      // --server; "" when not given
    std::optional<std::string> environment;  // TACHYRA_SERVER when set
    std::string settingsPath;                // "" when there is no settings folder
    std::optional<std::string> settingsText; // the settings file's text when it could be read
    std::string buildDefault;                // "http://" + ResultsServerHost
};

// http:// or https:// (any letter case) and a host after it, without blanks
// or control characters.
bool IsServerAddress(std::string_view text);

// The value of `key` in a settings text of "key = value" lines (blanks around
// both ignored, "#" and ";" lines are comments, the last line of a key wins,
// double quotes around a value dropped); nullopt when the key has no line.
std::optional<std::string> SettingValue(std::string_view settingsText, std::string_view key);

// The choice itself, from the inputs alone. An empty value counts as not set;
// a value that is no address is passed over (and said so) for the next source.
ServerChoice ChooseServer(const ServerInputs& inputs);

// $XDG_CONFIG_HOME/tachyra/tachyra.conf, else ~/.config/tachyra/tachyra.conf
// (on Windows %APPDATA%\tachyra\tachyra.conf); "" when neither is known.
std::string UserSettingsPath();

// The choice for this process: `option` is --server as given ("" without it).
ServerChoice ChooseServerHere(const std::string& option);

// Where the choice came from, in words: "--server", "TACHYRA_SERVER", "the
// settings file PATH", "the build's default".
std::string ServerSourceText(const ServerChoice& choice);

// The address as it may be shown: a user name or password in it is left out.
std::string ShownServerAddress(const std::string& url);

// "Results server: URL (from SOURCE)", the address as ShownServerAddress
// gives it; no line end. The values passed over are the caller's to show.
std::string ServerChoiceText(const ServerChoice& choice);

// What --version adds: "results server: URL (from SOURCE)" and a line for
// each value passed over, each ending in a newline.
std::string ServerVersionText(const ServerChoice& choice);

} // namespace tachyra
