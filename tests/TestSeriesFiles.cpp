// The files of a series of runs: the report and x264/Result.txt from before a
// series outlast a kill at any point of it, a series that stores nothing
// leaves them exactly as they were (a linked report, a read-only hard-linked
// result file), and a standard output that closes (a pipe into a pager that
// quit) stops the runs as Ctrl-C does, for a series and for a single run,
// unless the program was started with SIGPIPE ignored.
#include "support/CliProgramFolder.h"

#include <QtTest>

#include <csignal>
#include <filesystem>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace tachyra::test;

namespace {

QStringList Slow(const CliProgramFolder& cli, const QString& rates)
{
    // Each encode takes a few seconds: time to act in the middle of one.
    return {"FAKE_X264_FPS_LIST=" + rates,
            "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("runs-counted")), "FAKE_X264_FRAMES=30",
            "FAKE_X264_DELAY_MS=100", EmptyClipReference(300)};
}

// The report and the result file as a user has them before a series.
struct EarlierFiles {
    std::string reportPath;
    std::string report;
    std::string result;
};

// One plain run of its own makes them, under the names this machine's runs use.
EarlierFiles MakeEarlierFiles(const CliProgramFolder& cli)
{
    const ProgramOutcome outcome = cli.run("tachyra-cli", {}, {"FAKE_X264_FPS=11.11"});
    EarlierFiles files;
    if (outcome.exitCode != 0)
        return files;
    files.reportPath = cli.reportPath();
    files.report = ReadBytes(files.reportPath);
    files.result = ReadBytes(cli.folder.file("x264/Result.txt"));
    return files;
}

// The frame rate of the report's "encoded" line, as its result line rounds it: "21" for 21.04.
QByteArray ReportRate(const std::string& report)
{
    const QByteArray bytes = QByteArray::fromStdString(report);
    const qsizetype encoded = bytes.lastIndexOf("encoded ");
    const qsizetype comma = bytes.indexOf(", ", encoded);
    const qsizetype fps = bytes.indexOf(" fps", comma);
    if (encoded < 0 || comma < 0 || fps < 0)
        return "(no rate)";
    return QByteArray::number(bytes.mid(comma + 2, fps - comma - 2).toDouble(), 'g', 3);
}

// tachyra-cli of the folder with its standard output into a pipe of the
// test's own, whose read end the test closes as a pager that quits does.
// (QProcess keeps reading a channel it was told to close.)
class PipedProgram {
public:
    // `pipeSignal`: how the program is started to take SIGPIPE (SIG_DFL as a
    // shell starts it, SIG_IGN as some launchers leave it).
    PipedProgram(const CliProgramFolder& cli, const QStringList& arguments, const QStringList& environment,
                 sighandler_t pipeSignal = SIG_DFL)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const std::string program = cli.folder.file("tachyra-cli");
        const std::string folder = cli.folder.path();
        const std::string errors = cli.folder.file("stderr.log");
        std::vector<std::string> args{program};
        for (const QString& argument : arguments)
            args.push_back(argument.toStdString());
        // The test's own environment, without the fake encoder's switches and
        // without what `environment` sets anew (the first of two would count).
        const auto setAnew = [&](const char* variable) {
            for (const QString& assignment : environment)
                if (std::strncmp(variable, (assignment.section('=', 0, 0) + "=").toUtf8().constData(),
                                 static_cast<std::size_t>(assignment.section('=', 0, 0).size() + 1)) == 0)
                    return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "FAKE_X264_", 10) != 0 && !setAnew(*variable))
                env.emplace_back(*variable);
        for (const QString& assignment : environment)
            env.push_back(assignment.toStdString());
        std::vector<char*> argv;
        for (std::string& argument : args)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : env)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || ::dup2(fds[1], 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0)
                ::_exit(127);
            ::signal(SIGPIPE, pipeSignal);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        read_ = fds[0];
        errorsPath_ = errors;
    }
    ~PipedProgram()
    {
        closeOutput();
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    bool started() const { return pid_ > 0 && read_ >= 0; }

    // Reads until `ready` says so; false when the output ended first or after a minute.
    bool readUntil(const std::function<bool(const QByteArray&)>& ready)
    {
        QDeadlineTimer deadline(60000);
        while (!ready(output_) && !deadline.hasExpired()) {
            pollfd watch{read_, POLLIN, 0};
            if (::poll(&watch, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(read_, buffer, sizeof buffer);
            if (got <= 0)
                break;
            output_.append(buffer, got);
        }
        return ready(output_);
    }

    void closeOutput()
    {
        if (read_ >= 0)
            ::close(read_);
        read_ = -1;
    }

    // The wait status once it ended; false when it still ran after `ms`.
    bool waitFor(int ms, int& status)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_) {
                ended_ = true;
                return true;
            }
            QTest::qSleep(50);
        }
        return false;
    }

    const QByteArray& output() const { return output_; }
    QByteArray errors() const { return QByteArray::fromStdString(ReadBytes(errorsPath_)); }

private:
    pid_t pid_ = -1;
    int read_ = -1;
    bool ended_ = false;
    QByteArray output_;
    std::string errorsPath_;
};

// "exit 141", "signal 13": how a wait status ended.
QByteArray Ending(int status)
{
    if (WIFEXITED(status))
        return "exit " + QByteArray::number(WEXITSTATUS(status));
    return "signal " + QByteArray::number(WIFSIGNALED(status) ? WTERMSIG(status) : -1);
}

} // namespace

class TestSeriesFiles : public QObject {
    Q_OBJECT

private slots:
    void killKeepsTheEarlierFiles_data();
    void killKeepsTheEarlierFiles();
    void nothingStoredLeavesFilesAsTheyWere();
    void killedSeriesLeavesNothingForEver();
    void closedOutputStopsTheSeries_data();
    void closedOutputStopsTheSeries();
    void closedOutputStopsASingleRun_data();
    void closedOutputStopsASingleRun();
    void closedOutputWithPipeSignalIgnored();
};

// SIGKILL leaves no moment to put anything back: until the series stores its
// result, the earlier report and result file must be the ones on disk.
void TestSeriesFiles::killKeepsTheEarlierFiles_data()
{
    QTest::addColumn<QByteArray>("heading"); // the encode after it is going when the kill comes
    QTest::addColumn<int>("warmUp");
    QTest::newRow("during the warm-up run") << QByteArray("--- Warm-up run 1 of 1") << 1;
    QTest::newRow("after the warm-up run") << QByteArray("--- Run 1 of 3 ---") << 1;
    QTest::newRow("after two warm-up runs") << QByteArray("--- Run 1 of 3 ---") << 2;
    QTest::newRow("after a counted run") << QByteArray("--- Run 2 of 3 ---") << 1;
    QTest::newRow("during the last run") << QByteArray("--- Run 3 of 3 ---") << 0;
}

void TestSeriesFiles::killKeepsTheEarlierFiles()
{
    QFETCH(QByteArray, heading);
    QFETCH(int, warmUp);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const EarlierFiles earlier = MakeEarlierFiles(cli);
    QVERIFY(!earlier.reportPath.empty());

    QProcess process;
    cli.start(process, "tachyra-cli", {"--runs", "3", "--warmup", QString::number(warmUp)},
              Slow(cli, "21.04,30,40,50,60"));
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QVERIFY2(ReadUntil(process, output, Encoding(heading)), output.constData());
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    QVERIFY(EndWithin(process, 30000));

    QCOMPARE(ReadBytes(earlier.reportPath), earlier.report);
    QCOMPARE(ReadBytes(cli.folder.file("x264/Result.txt")), earlier.result);
    QCOMPARE(cli.reportPath(), earlier.reportPath);
}

// What a killed series left goes at the next series' start: its folder and
// the run files in it. Anything else stays: a folder of another name, and a
// link of a series' name, which is not followed.
void TestSeriesFiles::killedSeriesLeavesNothingForEver()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    QProcess process;
    cli.start(process, "tachyra-cli", {"--runs", "3", "--warmup", "1"}, Slow(cli, "21.04,30,40,50,60"));
    QVERIFY(process.waitForStarted(30000));
    QByteArray output;
    QVERIFY2(ReadUntil(process, output, Encoding("--- Run 1 of 3 ---")), output.constData());
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    QVERIFY(EndWithin(process, 30000));
    std::vector<std::string> left;
    for (const std::string& name : FileNames(cli.folder.path()))
        if (name.rfind(".series-", 0) == 0)
            left.push_back(name);
    QCOMPARE(left.size(), std::size_t(1));

    TempFolder elsewhere;
    WriteBytes(elsewhere.file("keep"), "not the program's");
    fs::create_directory_symlink(elsewhere.path(), cli.folder.file(".series-fedcba987654"));
    for (const char* other : {".series-abc", ".series-0123456789AB"}) {
        fs::create_directory(cli.folder.file(other));
        WriteBytes(cli.folder.file(std::string(other) + "/keep"), "kept");
    }

    const ProgramOutcome outcome =
        cli.run("tachyra-cli", {"--runs", "1", "--warmup", "0"},
                {"FAKE_X264_FPS_LIST=20", "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("n"))});
    QVERIFY2(outcome.exitCode == 0, outcome.err.constData());
    QVERIFY(!fs::exists(cli.folder.file(left.front())));
    QVERIFY(fs::is_symlink(cli.folder.file(".series-fedcba987654")));
    QCOMPARE(ReadBytes(elsewhere.file("keep")), std::string("not the program's"));
    for (const char* other : {".series-abc", ".series-0123456789AB"})
        QCOMPARE(ReadBytes(cli.folder.file(std::string(other) + "/keep")), std::string("kept"));
}

// A series whose counted runs store nothing touches neither file: a report
// that is a link stays the link, and a read-only result file with a second
// name stays that very file.
void TestSeriesFiles::nothingStoredLeavesFilesAsTheyWere()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const EarlierFiles earlier = MakeEarlierFiles(cli);
    QVERIFY(!earlier.reportPath.empty());
    TempFolder elsewhere;
    const std::string kept = elsewhere.file("my-report.txt");
    fs::rename(earlier.reportPath, kept);
    fs::create_symlink(kept, earlier.reportPath);
    const std::string result = cli.folder.file("x264/Result.txt");
    const std::string secondName = cli.folder.file("x264/Result-copy");
    fs::create_hard_link(result, secondName);
    fs::permissions(result, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct stat before {};
    QCOMPARE(::stat(result.c_str(), &before), 0);

    // The warm-up run finishes, the counted run fails.
    const ProgramOutcome outcome = cli.run(
        "tachyra-cli", {"--runs", "3"},
        {"FAKE_X264_FPS_LIST=21.04,no", "FAKE_X264_COUNTER_FILE=" + QString::fromStdString(cli.folder.file("n"))});
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains("Run 1 failed"), outcome.err.constData());

    QVERIFY(fs::is_symlink(earlier.reportPath));
    QCOMPARE(fs::read_symlink(earlier.reportPath).string(), kept);
    QCOMPARE(ReadBytes(kept), earlier.report);
    struct stat after {};
    QCOMPARE(::stat(result.c_str(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, static_cast<nlink_t>(2));
    QCOMPARE(after.st_mode & 0777, static_cast<mode_t>(0444));
    QCOMPARE(ReadBytes(result), earlier.result);
    // Nothing of the series is left in the program folder.
    for (const auto& entry : fs::directory_iterator(cli.folder.path()))
        QVERIFY2(entry.path().filename().string().rfind(".series-", 0) != 0, entry.path().c_str());
}

// Standard output into a pipe whose reader goes away, as `| head` does:
// Ctrl-C's end (exit status 128 + SIGPIPE), and the files are those of one
// run, report and result alike, or the earlier ones.
void TestSeriesFiles::closedOutputStopsTheSeries_data()
{
    // A pipe's writer learns of the closed end at its next write, which may
    // come with the encode's last lines: the run then may still finish.
    QTest::addColumn<QByteArray>("heading");
    QTest::addColumn<bool>("mayStore");  // a counted run may have finished by then
    QTest::addColumn<bool>("mustStore"); // one has
    QTest::newRow("during the warm-up run") << QByteArray("--- Warm-up run 1 of 1") << false << false;
    QTest::newRow("during the first run") << QByteArray("--- Run 1 of 3 ---") << true << false;
    QTest::newRow("during the second run") << QByteArray("--- Run 2 of 3 ---") << true << true;
}

void TestSeriesFiles::closedOutputStopsTheSeries()
{
    QFETCH(QByteArray, heading);
    QFETCH(bool, mayStore);
    QFETCH(bool, mustStore);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const EarlierFiles earlier = MakeEarlierFiles(cli);
    QVERIFY(!earlier.reportPath.empty());

    PipedProgram program(cli, {"--runs", "3"}, Slow(cli, "21.04,30,40,50"));
    QVERIFY(program.started());
    QVERIFY2(program.readUntil(Encoding(heading)), program.output().constData());
    program.closeOutput();
    int status = 0;
    QVERIFY2(program.waitFor(60000, status), "tachyra-cli went on with nobody reading its output");
    const QByteArray errors = program.errors();

    QCOMPARE(Ending(status), QByteArray("exit 141"));
    QVERIFY2(errors.contains("Stopped"), errors.constData());
    QVERIFY2(!QByteArray::fromStdString(ReadBytes(cli.folder.file("runs-counted"))).contains("4"), "run 3 began");
    const std::string report = ReadBytes(earlier.reportPath);
    const std::string result = ReadBytes(cli.folder.file("x264/Result.txt"));
    const bool stored = report != earlier.report;
    QCOMPARE(result != earlier.result, stored);
    QVERIFY(!stored || mayStore);
    QVERIFY(stored || !mustStore);
    // Whatever is there, the two agree.
    QVERIFY2(QByteArray::fromStdString(result).startsWith(ReportRate(report) + " fps - "), result.c_str());
}

// A single run piped into a reader that quits: the run stops as at Ctrl-C,
// and never leaves a new report beside an old result file.
void TestSeriesFiles::closedOutputStopsASingleRun_data()
{
    QTest::addColumn<QByteArray>("closeAfter"); // what the reader has seen when it goes away
    QTest::newRow("the version line") << QByteArray("x264 0.164");
    QTest::newRow("the encode's start") << QByteArray("x264 [info]: profile");
    QTest::newRow("the encoded line") << QByteArray("encoded ");
}

void TestSeriesFiles::closedOutputStopsASingleRun()
{
    QFETCH(QByteArray, closeAfter);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    const EarlierFiles earlier = MakeEarlierFiles(cli);
    QVERIFY(!earlier.reportPath.empty());

    PipedProgram program(
        cli, {}, {"FAKE_X264_FPS=30.5", "FAKE_X264_FRAMES=30", "FAKE_X264_DELAY_MS=100", EmptyClipReference(300)});
    QVERIFY(program.started());
    QVERIFY2(program.readUntil([&](const QByteArray& out) { return out.contains(closeAfter); }),
             program.output().constData());
    program.closeOutput();
    int status = 0;
    QVERIFY2(program.waitFor(60000, status), "tachyra-cli went on with nobody reading its output");
    // 0 when the run had stored its result before its output closed.
    const QByteArray ending = Ending(status);
    QVERIFY2(ending == "exit 141" || ending == "exit 0", ending.constData());
    const std::string report = ReadBytes(earlier.reportPath);
    const std::string result = ReadBytes(cli.folder.file("x264/Result.txt"));
    const bool earlierReport = report == earlier.report;
    QCOMPARE(result == earlier.result, earlierReport);
    QVERIFY2(QByteArray::fromStdString(result).startsWith(ReportRate(report) + " fps - "), result.c_str());
    if (ending != "exit 0")
        QVERIFY(earlierReport);
}

// Started with SIGPIPE ignored, the program keeps it so: a standard output
// whose reader goes away during the second of three runs makes its writes
// fail but ends nothing, and the series stores its result as usual.
void TestSeriesFiles::closedOutputWithPipeSignalIgnored()
{
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    PipedProgram program(cli, {"--runs", "3", "--warmup=0"}, Slow(cli, "21.04,30,40"), SIG_IGN);
    QVERIFY(program.started());
    QVERIFY2(program.readUntil(Encoding("--- Run 2 of 3 ---")), program.output().constData());
    program.closeOutput();
    int status = 0;
    QVERIFY2(program.waitFor(60000, status), "tachyra-cli did not finish its series");
    const QByteArray errors = program.errors();
    QCOMPARE(Ending(status), QByteArray("exit 0"));
    QVERIFY2(!errors.contains("Stopped"), errors.constData());
    QVERIFY2(QByteArray::fromStdString(ReadBytes(cli.folder.file("runs-counted"))).contains("3"), "run 3 did not run");
    QVERIFY(QByteArray::fromStdString(ReadBytes(cli.folder.file("x264/Result.txt"))).startsWith("30 fps - "));
}

QTEST_GUILESS_MAIN(TestSeriesFiles)
#include "TestSeriesFiles.moc"
