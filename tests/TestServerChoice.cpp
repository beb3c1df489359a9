// Which results server the programs use: --server, TACHYRA_SERVER, the
// settings file, the build's default, in that order of strength.
#include "results/ResultsDownload.h"
#include "results/ServerChoice.h"

#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QtTest/QTest>

#include <filesystem>

using namespace tachyra;
using namespace tachyra::test;
Q_DECLARE_METATYPE(tachyra::ServerSource)

namespace {

constexpr const char* Default = "http://results.default.example";

ServerInputs Inputs(const QString& option, const QString& environment, const QString& settings)
{
    ServerInputs inputs;
    inputs.option = option.toStdString();
    if (!environment.isNull())
        inputs.environment = environment.toStdString();
    inputs.settingsPath = "/home/u/.config/tachyra/tachyra.conf";
    if (!settings.isNull())
        inputs.settingsText = settings.toStdString();
    inputs.buildDefault = Default;
    return inputs;
}

} // namespace

class TestServerChoice : public QObject {
    Q_OBJECT

private slots:
    void strongestSourceWins_data();
    void strongestSourceWins();
    void settingValue_data();
    void settingValue();
    void serverAddress_data();
    void serverAddress();
    void shownAddressLeavesOutThePassword_data();
    void shownAddressLeavesOutThePassword();
    void settingsPathFollowsXdg_data();
    void settingsPathFollowsXdg();
    void choiceHereReadsTheEnvironmentAndTheFile();
    void versionTextNamesTheSource();
    void settingsPathShownEscaped();
};

void TestServerChoice::strongestSourceWins_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("environment"); // null: not set
    QTest::addColumn<QString>("settings");    // null: no file
    QTest::addColumn<QString>("url");
    QTest::addColumn<ServerSource>("source");
    QTest::addColumn<int>("passedOver");

    const QString file = "# the lab's server\nserver = http://file.example:8080/\n";
    QTest::newRow("the build's default alone")
        << "" << QString() << QString() << Default << ServerSource::BuildDefault << 0;
    QTest::newRow("the settings file") << "" << QString() << file << "http://file.example:8080"
                                       << ServerSource::SettingsFile << 0;
    QTest::newRow("the environment over the file")
        << ""
        << "http://env.example" << file << "http://env.example" << ServerSource::Environment << 0;
    QTest::newRow("--server over both") << "https://option.example:9/"
                                        << "http://env.example" << file << "https://option.example:9"
                                        << ServerSource::CommandLine << 0;
    QTest::newRow("--server alone") << "http://127.0.0.1:8080" << QString() << QString() << "http://127.0.0.1:8080"
                                    << ServerSource::CommandLine << 0;
    QTest::newRow("an empty variable is not set")
        << ""
        << "" << file << "http://file.example:8080" << ServerSource::SettingsFile << 0;
    QTest::newRow("a variable that is no address is passed over")
        << ""
        << "env.example" << file << "http://file.example:8080" << ServerSource::SettingsFile << 1;
    QTest::newRow("a file without the key") << "" << QString() << "colour = blue\n"
                                            << Default << ServerSource::BuildDefault << 0;
    QTest::newRow("a file whose value is no address") << "" << QString() << "server = ftp://file.example\n"
                                                      << Default << ServerSource::BuildDefault << 1;
    QTest::newRow("an empty value in the file") << "" << QString() << "server =\n"
                                                << Default << ServerSource::BuildDefault << 0;
    QTest::newRow("a path on the server stays") << "http://host.example/tachyra/" << QString() << QString()
                                                << "http://host.example/tachyra" << ServerSource::CommandLine << 0;
}

void TestServerChoice::strongestSourceWins()
{
    QFETCH(QString, option);
    QFETCH(QString, environment);
    QFETCH(QString, settings);
    QFETCH(QString, url);
    QFETCH(ServerSource, source);
    QFETCH(int, passedOver);
    const ServerChoice choice = ChooseServer(Inputs(option, environment, settings));
    QCOMPARE(QString::fromStdString(choice.url), url);
    QCOMPARE(choice.source, source);
    QCOMPARE(int(choice.passedOver.size()), passedOver);
}

void TestServerChoice::settingValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value"); // null: no line for the key
    QTest::newRow("plain") << "server = http://a"
                           << "http://a";
    QTest::newRow("no blanks") << "server=http://a"
                               << "http://a";
    QTest::newRow("blanks and tabs around") << "  server \t=\t http://a  "
                                            << "http://a";
    QTest::newRow("quoted") << "server = \"http://a\""
                            << "http://a";
    QTest::newRow("the last line wins") << "server = http://a\r\nserver = http://b\r\n"
                                        << "http://b";
    QTest::newRow("comments") << "# server = http://a\n; server = http://b\n" << QString();
    QTest::newRow("another key") << "servers = http://a\nmy server = http://b" << QString();
    QTest::newRow("a line without =") << "server http://a" << QString();
    QTest::newRow("empty value") << "server ="
                                 << "";
    QTest::newRow("an = in the value") << "server = http://a/?x=1"
                                       << "http://a/?x=1";
}

void TestServerChoice::settingValue()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    const std::optional<std::string> found = SettingValue(text.toStdString(), "server");
    QCOMPARE(found.has_value(), !value.isNull());
    if (found)
        QCOMPARE(QString::fromStdString(*found), value);
}

void TestServerChoice::serverAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::newRow("http") << "http://host" << true;
    QTest::newRow("https with a port") << "https://host:8443" << true;
    QTest::newRow("letter case") << "HTTP://Host" << true;
    QTest::newRow("no host") << "http://" << false;
    QTest::newRow("no host, a path") << "http:///x" << false;
    QTest::newRow("other scheme") << "ftp://host" << false;
    QTest::newRow("no scheme") << "host:8080" << false;
    QTest::newRow("a blank") << "http://host name" << false;
    QTest::newRow("a line break") << "http://host\n" << false;
}

void TestServerChoice::serverAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, address);
    QCOMPARE(IsServerAddress(text.toStdString()), address);
}

void TestServerChoice::shownAddressLeavesOutThePassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "http://host:8080/x"
                           << "http://host:8080/x";
    QTest::newRow("user and password") << "https://user:secret@host/x"
                                       << "https://host/x";
    QTest::newRow("an @ after the host") << "http://host/a@b"
                                         << "http://host/a@b";
    QTest::newRow("an @ in the password") << "http://u:p@ss@host"
                                          << "http://host";
    QTest::newRow("a user name alone") << "https://alice@host:8443/x"
                                       << "https://host:8443/x";
    QTest::newRow("user name, then a query with an @") << "http://alice:pw@host?to=a@b"
                                                       << "http://host?to=a@b";
    QTest::newRow("user and password before an IPv6 host") << "http://alice:pw@[::1]:8080/"
                                                           << "http://[::1]:8080/";
}

void TestServerChoice::shownAddressLeavesOutThePassword()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(ShownServerAddress(url.toStdString())), shown);
}

void TestServerChoice::settingsPathFollowsXdg_data()
{
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("path");
    QTest::newRow("XDG_CONFIG_HOME") << "/xdg/config"
                                     << "/xdg/config/tachyra/tachyra.conf";
    QTest::newRow("unset: ~/.config") << ""
                                      << "/home/someone/.config/tachyra/tachyra.conf";
    QTest::newRow("a relative one is not used") << "relative"
                                                << "/home/someone/.config/tachyra/tachyra.conf";
}

void TestServerChoice::settingsPathFollowsXdg()
{
    QFETCH(QString, configHome);
    QFETCH(QString, path);
    ScopedEnvironment env({"HOME=/home/someone", "XDG_CONFIG_HOME=" + configHome.toStdString()});
    QCOMPARE(QString::fromStdString(UserSettingsPath()), path);
}

void TestServerChoice::choiceHereReadsTheEnvironmentAndTheFile()
{
    TempFolder config;
    std::filesystem::create_directories(config.file("tachyra"));
    WriteBytes(config.file("tachyra/tachyra.conf"), "server = http://from-the-file.example:81\n");
    {
        ScopedEnvironment env({"XDG_CONFIG_HOME=" + config.path(), "TACHYRA_SERVER="});
        const ServerChoice choice = ChooseServerHere("");
        QCOMPARE(choice.url, std::string("http://from-the-file.example:81"));
        QCOMPARE(choice.source, ServerSource::SettingsFile);
        QCOMPARE(ServerSourceText(choice), "the settings file " + config.file("tachyra/tachyra.conf"));
    }
    {
        ScopedEnvironment env({"XDG_CONFIG_HOME=" + config.path(), "TACHYRA_SERVER=http://from-the-environment:82"});
        QCOMPARE(ChooseServerHere("").url, std::string("http://from-the-environment:82"));
        QCOMPARE(ChooseServerHere("http://from-the-option:83").url, std::string("http://from-the-option:83"));
    }
    {
        // No file at all: the build's own.
        ScopedEnvironment env({"XDG_CONFIG_HOME=" + config.file("nothing-here"), "TACHYRA_SERVER="});
        const ServerChoice choice = ChooseServerHere("");
        QCOMPARE(choice.url, DefaultResultsServerUrl());
        QCOMPARE(choice.source, ServerSource::BuildDefault);
        QVERIFY(choice.passedOver.empty());
    }
    {
        // A folder where the file should be is said so, and passed over.
        std::filesystem::create_directories(config.file("folder/tachyra/tachyra.conf"));
        ScopedEnvironment env({"XDG_CONFIG_HOME=" + config.file("folder"), "TACHYRA_SERVER="});
        const ServerChoice choice = ChooseServerHere("");
        QCOMPARE(choice.source, ServerSource::BuildDefault);
        QCOMPARE(int(choice.passedOver.size()), 1);
        QVERIFY(choice.passedOver.front().find("cannot be read") != std::string::npos);
    }
}

void TestServerChoice::versionTextNamesTheSource()
{
    ServerChoice choice;
    choice.url = "https://lab:secret@results.lab.example";
    choice.source = ServerSource::Environment;
    choice.passedOver = {"--server gives \"x\", which is no http:// or https:// address; it is not used."};
    QCOMPARE(ServerVersionText(choice),
             std::string("results server: https://results.lab.example (from TACHYRA_SERVER)\n"
                         "--server gives \"x\", which is no http:// or https:// address; it is not used.\n"));
    choice.source = ServerSource::BuildDefault;
    choice.passedOver.clear();
    QCOMPARE(ServerChoiceText(choice),
             std::string("Results server: https://results.lab.example (from the build's default)"));
}

// The settings file's path comes from HOME or XDG_CONFIG_HOME: every message
// that names it shows an escape sequence in it, and sends none.
void TestServerChoice::settingsPathShownEscaped()
{
    TempFolder home;
    const std::string config = home.file("conf\x1b]0;owned\x07");
    std::filesystem::create_directories(config + "/tachyra");
    WriteBytes(config + "/tachyra/tachyra.conf", "server = ftp://not-an-address\n");
    ScopedEnvironment env({"XDG_CONFIG_HOME=" + config, "TACHYRA_SERVER="});
    ServerChoice choice = ChooseServerHere("");
    QCOMPARE(int(choice.passedOver.size()), 1);
    const std::string& note = choice.passedOver.front();
    QVERIFY2(note.find('\x1b') == std::string::npos && note.find('\x07') == std::string::npos, note.c_str());
    QVERIFY2(note.find("conf\\x1B]0;owned\\x07/tachyra/tachyra.conf") != std::string::npos, note.c_str());

    WriteBytes(config + "/tachyra/tachyra.conf", "server = http://from-the-file.example\n");
    choice = ChooseServerHere("");
    QCOMPARE(choice.source, ServerSource::SettingsFile);
    for (const std::string& text : {ServerSourceText(choice), ServerChoiceText(choice), ServerVersionText(choice)}) {
        QVERIFY2(text.find('\x1b') == std::string::npos, text.c_str());
        QVERIFY2(text.find("conf\\x1B]0;owned\\x07/tachyra/tachyra.conf") != std::string::npos, text.c_str());
    }
}

QTEST_GUILESS_MAIN(TestServerChoice)
#include "TestServerChoice.moc"
