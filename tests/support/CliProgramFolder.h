#pragma once
// A program folder of a test's own with copies of the staged front end and
// report checker, the fake encoder and an empty clip, in which tachyra-cli and
// tachyra-verify run as they would from the real program folder.
#include "support/TempFolder.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace tachyra::test {

struct ProgramOutcome {
    bool ended = false; // false: it was still running at the deadline and got killed
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A program's output split at its LF line ends, without the empty piece
// after the last one.
QList<QByteArray> OutputLines(const QByteArray& bytes);

// The setting ("NAME=value") that names the folders' empty clip as the
// reference with `frames` frames, for runs whose fake encoder encodes others
// than its default 100 (FAKE_X264_FRAMES is its updates, ten frames each).
QString EmptyClipReference(int frames);

// Whether the stock x264 encoder and ffmpeg (which makes clips) are both on PATH.
bool StockEncoderInstalled();

// Reads the program's standard output into `output` until `ready` says so;
// false when the program ended first or `timeoutMs` went by.
bool ReadUntil(QProcess& process, QByteArray& output, const std::function<bool(const QByteArray&)>& ready,
               int timeoutMs = 60000);

// Whether the encode after `heading` is under way: the encoder's profile line
// follows it. Without a heading: whether any encode is under way.
std::function<bool(const QByteArray&)> Encoding(const QByteArray& heading = {});

// Whether the program ended within `ms`; one that did not is killed.
bool EndWithin(QProcess& process, int ms);

// Makes `process` start as a script's `setsid program &` starts it: in a
// process group of its own, with SIGINT ignored.
void StartInAGroupOfItsOwn(QProcess& process);

class CliProgramFolder {
public:
    CliProgramFolder();
    bool ready() const; // both programs are there

    // Starts "tachyra-cli" or "tachyra-verify" of this folder, with this folder
    // as current directory, the fake encoder's switches cleared and set to
    // `environment` ("NAME=value" each).
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QStringList& environment = {}) const;
    ProgramOutcome run(const QString& program, const QStringList& arguments, const QStringList& environment = {},
                       int timeoutMs = 120000) const;

    // The report a run saved: the one .txt file in the folder; "" when there
    // is none or more than one.
    std::string reportPath() const;

    // Puts the real encoder adapter in place of the fake encoder, so that runs
    // use the stock x264 found when the build was configured.
    void useStockEncoder() const;
    // Replaces the empty clip with a real one of `frames` frames of `size`
    // ("320x180"); the exit code of the script that makes it. The programs
    // started from then on take that clip, and its frames, as the reference.
    int makeClip(int frames, const QString& size) const;
    // Makes the programs started from now on check the clip against `bytes`
    // (and no run's frames, without `frames`).
    void takeClipAsReference(const std::string& bytes, int frames = 0) const;

    TempFolder folder;
    // When not empty, the programs are started through this command (its
    // program and arguments, the program's path after them).
    QStringList wrapper;

private:
    mutable QString clipReference_; // TACHYRA_TEST_CLIP_REFERENCE for the programs; "" keeps the test's
};

} // namespace tachyra::test
