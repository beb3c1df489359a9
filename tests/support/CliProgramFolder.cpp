/*
 * Builds a temporary program folder and runs the staged programs in it under an environment the
 * test controls. The constructor fills the folder, start() launches a program there, and run()
 * adds the wait and collects the outcome. makeClip() and takeClipAsReference() change the clip
 * reference that later start() calls pass on, so they must come before the launch they are meant
 * for. The free functions prepare, watch or end processes that a test handles itself.
 */
#include "support/CliProgramFolder.h"
#include "common/Sha256.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tachyra::test {

namespace {

const char* const Programs[] = {"tachyra-cli", "tachyra-verify"};

} // namespace

QList<QByteArray> OutputLines(const QByteArray& bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    // Only one empty piece goes: "a\n\n" gives "a" and "", and empty output gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString EmptyClipReference(int frames)
{
    // Size, SHA-256 and frame count joined by colons, the same layout takeClipAsReference()
    // builds; the clip has 0 bytes.
    return "TACHYRA_TEST_CLIP_REFERENCE=0:" + QString::fromStdString(Sha256Hex("")) + ":" + QString::number(frames);
}

bool StockEncoderInstalled()
{
    return !QStandardPaths::findExecutable("x264").isEmpty() && !QStandardPaths::findExecutable("ffmpeg").isEmpty();
}

bool ReadUntil(QProcess& process, QByteArray& output, const std::function<bool(const QByteArray&)>& ready, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!ready(output) && !deadline.hasExpired() && process.state() == QProcess::Running) {
        // Short waits let the loop recheck the deadline and the process state. Output is appended,
        // so text from earlier calls still counts.
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
    }
    // Asked once more because the last read may have completed the output just as the program
    // ended or time ran out.
    return ready(output);
}

std::function<bool(const QByteArray&)> Encoding(const QByteArray& heading)
{
    if (heading.isEmpty())
        return [](const QByteArray& output) { return output.contains("x264 [info]: profile"); };
    // The heading is captured by value because the returned function outlives this call. Searching
    // from its position keeps an earlier encode's profile line from counting.
    return [heading](const QByteArray& output) {
        const qsizetype at = output.indexOf(heading);
        return at >= 0 && output.indexOf("x264 [info]: profile", at) > 0;
    };
}

bool EndWithin(QProcess& process, int ms)
{
    if (process.waitForFinished(ms))
        return true;
    process.kill();
    // Waits for the kill to take effect, so the process is no longer running when the caller goes
    // on.
    process.waitForFinished();
    return false;
}

void StartInAGroupOfItsOwn(QProcess& process)
{
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed. An
    // ignored signal stays ignored across exec. Must be set before the process starts.
    process.setChildProcessModifier([] {
        ::signal(SIGINT, SIG_IGN);
        ::setpgid(0, 0);
    });
}

CliProgramFolder::CliProgramFolder()
{
    MakeProgramFolder(folder.path());
    WriteBytes(folder.file("x264/SVT_1080p50.mkv"), "");
    for (const char* program : Programs) {
        const std::string staged = std::string(TACHYRA_STAGE_DIR) + "/" + program;
        // A program that was not staged is skipped without an exception; ready() then returns
        // false.
        if (fs::exists(staged))
            fs::copy_file(staged, folder.file(program));
    }
}

bool CliProgramFolder::ready() const
{
    for (const char* program : Programs)
        if (!fs::exists(folder.file(program)))
            return false;
    return true;
}

void CliProgramFolder::start(QProcess& process, const QString& program, const QStringList& arguments,
                             const QStringList& environment) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries does not disturb the loop.
    for (const QString& name : env.keys())
        if (name.startsWith("FAKE_X264_"))
            env.remove(name);
    if (!clipReference_.isEmpty())
        env.insert("TACHYRA_TEST_CLIP_REFERENCE", clipReference_);
    // Applied last, so a test's own assignment wins over the clip reference. Only the first '='
    // separates: "A=b=c" sets A to "b=c".
    for (const QString& assignment : environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(folder.path()));
    const QString path = QString::fromStdString(folder.file(program.toStdString()));
    if (wrapper.isEmpty())
        process.start(path, arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{path} + arguments);
}

ProgramOutcome CliProgramFolder::run(const QString& program, const QStringList& arguments,
                                     const QStringList& environment, int timeoutMs) const
{
    QProcess process;
    start(process, program, arguments, environment);
    ProgramOutcome outcome;
    outcome.ended = process.waitForFinished(timeoutMs);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished();
    }
    // A crashed or killed program has no exit code of its own and reports -1.
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

std::string CliProgramFolder::reportPath() const
{
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (!entry.is_regular_file() || entry.path().extension() != ".txt")
            continue;
        // A second .txt file makes the answer ambiguous, and directory order is unspecified, so
        // neither is returned.
        if (!found.empty())
            return {};
        found = entry.path().string();
    }
    return found;
}

void CliProgramFolder::useStockEncoder() const
{
    const std::string encoder = folder.file("x264/x264");
    fs::copy_file(TACHYRA_ENCODER_ADAPTER, encoder, fs::copy_options::overwrite_existing);
    // Replaces the copied mode with 0750, which makes the adapter executable whatever its source's
    // mode was.
    fs::permissions(encoder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

int CliProgramFolder::makeClip(int frames, const QString& size) const
{
    const QString clip = QString::fromStdString(folder.file("x264/SVT_1080p50.mkv"));
    const int status = QProcess::execute(QStringLiteral(TACHYRA_SOURCE_DIR "/tools/make-clip.sh"),
                                         {clip, QString::number(frames), size});
    // The reference changes only when the script succeeds; after a failure the previous one stays
    // in force.
    if (status == 0)
        takeClipAsReference(ReadBytes(clip.toStdString()), frames);
    return status;
}

void CliProgramFolder::takeClipAsReference(const std::string& bytes, int frames) const
{
    // For 3 bytes and 50 frames this gives "3:", the hash and ":50"; with 0 frames the last part
    // is left out.
    clipReference_ = QString::number(bytes.size()) + ":" + QString::fromStdString(Sha256Hex(bytes));
    if (frames > 0)
        clipReference_ += ":" + QString::number(frames);
}

} // namespace tachyra::test
