// The check that the test clip is the reference clip: SHA-256 itself, the
// file's size and hash against the reference, what the check remembers and
// when it reads the file again, and the hash the README gives the user.
#include "bench/ClipCheck.h"
#include "common/Sha256.h"
#include "platform/files/FileDigest.h"
#include "report/ClipReference.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return bytes;
}

// Sets the file's modification time back to `when` (as a user could).
void SetModified(const std::string& path, const timespec& when)
{
    const timespec times[2] = {when, when};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec ModifiedOf(const std::string& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

// A memo's line as a hand would write it: the identity of `clip` as the
// system gives it, and the digest it claims for it.
std::string MemoLineClaiming(const std::string& clip, const std::string& sha256)
{
    const FileIdentity identity = LookAtFile(clip).identity;
    return std::to_string(identity.device) + " " + std::to_string(identity.number) + " " + std::to_string(identity.size) +
           " " + std::to_string(identity.modified) + " " + std::to_string(identity.changed) + " " + sha256;
}

} // namespace

class TestClipCheck : public QObject {
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void anyPieces();
    void hmacKnownAnswers_data();
    void hmacKnownAnswers();
    void verdicts_data();
    void verdicts();
    void rememberedUntilTheFileChanges_data();
    void memoOthersCouldHaveWritten_data();
    void memoOthersCouldHaveWritten();
    void handWrittenMemo_data();
    void handWrittenMemo();
    void rememberedUntilTheFileChanges();
    void pipeIsNotWaitedFor();
    void builtInReference();
    void testReferenceForms_data();
    void testReferenceForms();
    void readmeGivesTheReference();
};

void TestClipCheck::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("two blocks") << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
                                << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    QTest::newRow("55 bytes: the length fits the last block")
        << QByteArray(55, 'x') << QByteArray("d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072");
    QTest::newRow("64 bytes: a block of padding")
        << QByteArray(64, 'x') << QByteArray("7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c");
}

void TestClipCheck::knownAnswers()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    const std::string_view bytes(input.constData(), static_cast<std::size_t>(input.size()));
    QCOMPARE(QByteArray::fromStdString(Sha256Hex(bytes)), digest);
    // The plain code as well where the processor's instructions did the above.
    Sha256 plain(Sha256::Method::Plain);
    plain.add(bytes);
    QCOMPARE(QByteArray::fromStdString(HexDigest(plain.finish())), digest);
}

// Fed in pieces of any size, the digest is that of the whole, by either way
// of computing it; an object is used again after its digest.
void TestClipCheck::anyPieces()
{
    const std::string bytes = Pattern(10000);
    const std::string whole = Sha256Hex(bytes);
    for (Sha256::Method method : {Sha256::Method::Best, Sha256::Method::Plain}) {
        Sha256 hash(method);
        for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 4096u, 10000u}) {
            for (std::size_t at = 0; at < bytes.size(); at += piece)
                hash.add(std::string_view(bytes).substr(at, piece));
            QCOMPARE(HexDigest(hash.finish()), whole);
        }
    }
    qInfo("The processor's SHA instructions are %s", Sha256::ProcessorHasShaInstructions() ? "used" : "not there");
}

// RFC 4231's test cases; the fifth compares the first 128 bits only.
void TestClipCheck::hmacKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("mac");
    const QByteArray longKey(131, '\xaa');
    QTest::newRow("1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
                       << QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    QTest::newRow("2: a key shorter than the digest")
        << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
        << QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    QTest::newRow("3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
                       << QByteArray("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
    QTest::newRow("4") << QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819")
                       << QByteArray(50, '\xcd')
                       << QByteArray("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
    QTest::newRow("5: truncated") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
                                  << QByteArray("a3b6167473100ee06e0c796c2955552b");
    QTest::newRow("6: a key longer than a block")
        << longKey << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
        << QByteArray("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    QTest::newRow("7: key and data longer than a block")
        << longKey
        << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. The key "
                      "needs to be hashed before being used by the HMAC algorithm.")
        << QByteArray("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
}

void TestClipCheck::hmacKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, mac);
    const std::string hex = HmacSha256Hex(std::string_view(key.constData(), static_cast<std::size_t>(key.size())),
                                          std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    QCOMPARE(QByteArray::fromStdString(hex.substr(0, static_cast<std::size_t>(mac.size()))), mac);
}

void TestClipCheck::verdicts_data()
{
    QTest::addColumn<QString>("clip");
    QTest::addColumn<bool>("reference");
    QTest::addColumn<QString>("problem");
    QTest::newRow("the reference") << "reference" << true << "";
    QTest::newRow("a link to the reference") << "link to reference" << true << "";
    QTest::newRow("one byte shorter") << "shorter" << false
                                      << "it has 4,095 bytes, the test reference of TACHYRA_TEST_CLIP_REFERENCE 4,096";
    QTest::newRow("one byte longer") << "longer" << false
                                     << "it has 4,097 bytes, the test reference of TACHYRA_TEST_CLIP_REFERENCE 4,096";
    QTest::newRow("one byte changed") << "changed" << false << "its SHA-256 is ";
    QTest::newRow("a link to another file") << "link to other" << false << "its SHA-256 is ";
    QTest::newRow("missing") << "missing" << false << "it is not there";
    QTest::newRow("a dangling link") << "dangling" << false << "it is not there";
    QTest::newRow("a folder") << "folder" << false << "it is a folder";
}

void TestClipCheck::verdicts()
{
    QFETCH(QString, clip);
    QFETCH(bool, reference);
    QFETCH(QString, problem);
    TempFolder folder;
    std::string bytes = Pattern(4096);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=4096:" + Sha256Hex(bytes)});
    const std::string path = folder.file("clip.mkv");
    const std::string other = folder.file("other.mkv");
    if (clip == "shorter")
        bytes.pop_back();
    else if (clip == "longer")
        bytes.push_back('x');
    else if (clip == "changed")
        bytes[4000] = static_cast<char>(bytes[4000] + 1);
    if (clip == "link to reference" || clip == "link to other") {
        WriteBytes(other, bytes);
        if (clip == "link to other")
            WriteBytes(other, std::string(4096, 'o'));
        fs::create_symlink(other, path);
    } else if (clip == "dangling") {
        fs::create_symlink(folder.file("gone.mkv"), path);
    } else if (clip == "folder") {
        fs::create_directory(path);
    } else if (clip != "missing") {
        WriteBytes(path, bytes);
    }

    const ClipVerdict verdict = CheckClip(path, folder.file("memo"));
    QCOMPARE(verdict.reference, reference);
    QCOMPARE(verdict.missing, problem == "it is not there");
    QVERIFY2(QString::fromStdString(verdict.problem).startsWith(problem), verdict.problem.c_str());
    // Only a file of the right size is read.
    QCOMPARE(verdict.hashed, reference || problem.startsWith("its SHA-256"));
    QCOMPARE(ClipProblem(path, {}).empty(), reference);
}

// Once read, an unchanged file is not read again; every change to it is
// caught, also one that keeps its size and sets its time back.
void TestClipCheck::rememberedUntilTheFileChanges_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a byte written, the time set back") << "in place";
    QTest::newRow("another file of the same size renamed over it") << "renamed";
    QTest::newRow("the link pointed at another file") << "relinked";
    QTest::newRow("the memo names another file") << "memo of another";
}

void TestClipCheck::rememberedUntilTheFileChanges()
{
    QFETCH(QString, change);
    TempFolder folder;
    const std::string bytes = Pattern(8192);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=8192:" + Sha256Hex(bytes)});
    const std::string target = folder.file("target.mkv");
    const std::string clip = change == "relinked" ? folder.file("clip.mkv") : target;
    const std::string memo = folder.file("memo");
    WriteBytes(target, bytes);
    if (change == "relinked")
        fs::create_symlink(target, clip);

    ClipVerdict first = CheckClip(clip, memo);
    QVERIFY(first.reference);
    QVERIFY(first.hashed);
    ClipVerdict second = CheckClip(clip, memo);
    QVERIFY(second.reference);
    QVERIFY2(!second.hashed, "an unchanged file was read again");

    std::string edited = bytes;
    edited[100] = static_cast<char>(edited[100] ^ 0x40);
    if (change == "in place") {
        const timespec before = ModifiedOf(clip);
        const int fd = ::open(clip.c_str(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, edited.data() + 100, 1, 100), ssize_t{1});
        ::close(fd);
        SetModified(clip, before);
    } else if (change == "renamed") {
        WriteBytes(folder.file("new.mkv"), edited);
        SetModified(folder.file("new.mkv"), ModifiedOf(clip));
        fs::rename(folder.file("new.mkv"), clip);
    } else if (change == "relinked") {
        WriteBytes(folder.file("other.mkv"), edited);
        fs::remove(clip);
        fs::create_symlink(folder.file("other.mkv"), clip);
    } else {
        // A memo written for another file of the same size tells nothing of this one.
        WriteBytes(folder.file("other.mkv"), edited);
        QVERIFY(!CheckClip(folder.file("other.mkv"), memo).reference);
        WriteBytes(clip, edited);
    }
    const ClipVerdict after = CheckClip(clip, memo);
    QVERIFY(after.hashed);
    QVERIFY2(!after.reference, "a changed clip passed");
    QVERIFY2(after.problem.find("its SHA-256 is " + Sha256Hex(edited)) == 0, after.problem.c_str());
}

// A memo that claims the reference's digest for another file, with that
// file's identity, is not believed when another user wrote it or may write
// it: the file is read, and refused.
void TestClipCheck::memoOthersCouldHaveWritten_data()
{
    QTest::addColumn<QString>("memo");
    QTest::newRow("another user's memo") << "owner";
    QTest::newRow("a memo all may write") << "mode";
    QTest::newRow("a memo its group may write") << "group";
}

void TestClipCheck::memoOthersCouldHaveWritten()
{
    QFETCH(QString, memo);
    TempFolder folder;
    const std::string bytes = Pattern(8192);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=8192:" + Sha256Hex(bytes)});
    std::string other = bytes;
    other[0] = static_cast<char>(other[0] ^ 0x01);
    const std::string clip = folder.file("clip.mkv");
    WriteBytes(clip, other);
    const std::string forged = MemoLineClaiming(clip, Sha256Hex(bytes)) + "\n";
    const std::string memoPath = folder.file("memo");
    WriteBytes(memoPath, forged);
    QCOMPARE(::chmod(memoPath.c_str(), 0644), 0);
    if (memo == "owner")
        QCOMPARE(::chown(memoPath.c_str(), 65534, 65534), 0);
    else if (memo == "mode")
        QCOMPARE(::chmod(memoPath.c_str(), 0666), 0);
    else
        QVERIFY(::chown(memoPath.c_str(), 0, 65534) == 0 && ::chmod(memoPath.c_str(), 0664) == 0);

    const ClipVerdict verdict = CheckClip(clip, memoPath);
    QVERIFY2(verdict.hashed, "the memo was believed");
    QVERIFY(!verdict.reference);
    QVERIFY2(verdict.problem.find("its SHA-256 is " + Sha256Hex(other)) == 0, verdict.problem.c_str());
}

// The user's own memo, written by hand, that claims the reference's digest
// for other bytes of the same size with their identity: in the older form
// with no seal, or with a seal the hand made up, it is not believed; the file
// is read, refused, and the memo written anew.
void TestClipCheck::handWrittenMemo_data()
{
    QTest::addColumn<QString>("seal");
    QTest::newRow("no seal") << "";
    QTest::newRow("a seal made up") << " " + QString(64, QLatin1Char('0'));
    QTest::newRow("a seal keyed with nothing") << "keyless";
}

void TestClipCheck::handWrittenMemo()
{
    QFETCH(QString, seal);
    TempFolder folder;
    const std::string bytes = Pattern(8192);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=8192:" + Sha256Hex(bytes)});
    std::string other = bytes;
    other[0] = static_cast<char>(other[0] ^ 0x01);
    const std::string clip = folder.file("clip.mkv");
    WriteBytes(clip, other);
    const std::string line = MemoLineClaiming(clip, Sha256Hex(bytes));
    const std::string memo = folder.file("memo");
    if (seal == "keyless")
        WriteBytes(memo, line + " " + HmacSha256Hex("", line) + "\n");
    else
        WriteBytes(memo, line + seal.toStdString() + "\n");
    QCOMPARE(::chmod(memo.c_str(), 0600), 0);

    const ClipVerdict verdict = CheckClip(clip, memo);
    QVERIFY2(verdict.hashed, "the hand-written memo was believed");
    QVERIFY(!verdict.reference);
    QVERIFY2(verdict.problem.find("its SHA-256 is " + Sha256Hex(other)) == 0, verdict.problem.c_str());
    // The memo the check wrote instead is its own, and believed.
    const ClipVerdict again = CheckClip(clip, memo);
    QVERIFY2(!again.hashed, "the memo the check wrote was not believed");
    QVERIFY(!again.reference);
}

// A pipe at the clip's place is refused at once, not waited on for a writer.
void TestClipCheck::pipeIsNotWaitedFor()
{
    TempFolder folder;
    const std::string path = folder.file("clip.mkv");
    QCOMPARE(::mkfifo(path.c_str(), 0600), 0);
    QElapsedTimer timer;
    timer.start();
    const FileHash hash = HashFile(path);
    QCOMPARE(hash.look.state, FileState::NotRegular);
    QVERIFY(hash.sha256.empty());
    QCOMPARE(CheckClip(path, {}).problem, std::string("it is not a regular file"));
    QVERIFY(timer.elapsed() < 5000);
}

// Without the tests' variable the compiled-in reference holds, and a file of
// another size is refused by its size alone.
void TestClipCheck::builtInReference()
{
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE="});
    const ClipReferenceInUse reference = CurrentClipReference();
    QVERIFY(!reference.forTests);
    QCOMPARE(reference.size, ReferenceClip.size);
    QCOMPARE(reference.sha256, std::string(ReferenceClip.sha256));
    TempFolder folder;
    WriteBytes(folder.file("clip.mkv"), "a clip of a few frames");
    const ClipVerdict verdict = CheckClip(folder.file("clip.mkv"), {});
    QVERIFY(!verdict.reference);
    QVERIFY(!verdict.hashed);
    QCOMPARE(verdict.problem, std::string("it has 22 bytes, the reference clip 38,544,081"));
    // A variable that names no reference leaves the built-in one.
    ScopedEnvironment garbled({"TACHYRA_TEST_CLIP_REFERENCE=22:not-a-digest"});
    QVERIFY(!CurrentClipReference().forTests);
}

void TestClipCheck::testReferenceForms_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<bool>("forTests");
    QTest::addColumn<qint64>("frames"); // -1: not known
    const QByteArray digest(64, 'a');
    QTest::newRow("size and digest") << "22:" + digest << true << qint64(-1);
    QTest::newRow("with the frames") << "22:" + digest + ":100" << true << qint64(100);
    QTest::newRow("no frames after the colon") << "22:" + digest + ":" << false << qint64(500);
    QTest::newRow("frames that are no number") << "22:" + digest + ":ten" << false << qint64(500);
    QTest::newRow("negative frames") << "22:" + digest + ":-3" << false << qint64(500);
    QTest::newRow("a fourth part") << "22:" + digest + ":100:1" << false << qint64(500);
    QTest::newRow("no size") << ":" + digest << false << qint64(500);
}

// The tests' variable: "SIZE:SHA256", or with the whole clip's frames after
// them; anything else leaves the built-in reference and its 500 frames.
void TestClipCheck::testReferenceForms()
{
    QFETCH(QByteArray, setting);
    QFETCH(bool, forTests);
    QFETCH(qint64, frames);
    ScopedEnvironment environment({"TACHYRA_TEST_CLIP_REFERENCE=" + setting.toStdString()});
    const ClipReferenceInUse reference = CurrentClipReference();
    QCOMPARE(reference.forTests, forTests);
    QCOMPARE(reference.frames.value_or(-1), frames);
    QCOMPARE(reference.size, forTests ? std::uint64_t{22} : ReferenceClip.size);
}

// The user checks the clip with sha256sum: the README gives the same digest
// and size as the program.
void TestClipCheck::readmeGivesTheReference()
{
    const std::string readme = ReadBytes(TACHYRA_SOURCE_DIR "/README.md");
    QVERIFY(!readme.empty());
    QVERIFY2(readme.find(std::string(ReferenceClip.sha256) + "  x264/SVT_1080p50.mkv") != std::string::npos,
             "the README does not give the reference clip's SHA-256 as sha256sum prints it");
    QVERIFY2(readme.find("38,544,081 bytes") != std::string::npos, "the README does not give the clip's size");
}

QTEST_GUILESS_MAIN(TestClipCheck)
#include "TestClipCheck.moc"
