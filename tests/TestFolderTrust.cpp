// Program folders that the program refuses: one that another user owns or may
// write, an x264 folder or encoder of another user's (also through a link),
// and folders on the way that others may change; the system's folders and
// /tmp-like folders on the way are fine. And tachyra-cli refusing to run from
// such a folder without running its encoder. The other user is 65534; handing
// files to it needs root.
#include "platform/files/FolderTrust.h"

#include "support/CliProgramFolder.h"
#include "support/OtherUser.h"

#include <QtTest>

#include <filesystem>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tachyra;
using namespace tachyra::test;

namespace {

// Hands `path` to the other user and returns whether every step worked. lchown changes a link
// itself and not its target, whereas chmod follows links. A mode of 0 leaves the permission bits
// alone, and a failed lchown skips the chmod.
bool Give(const std::string& path, unsigned mode)
{
    return ::lchown(path.c_str(), OtherUserId, OtherUserId) == 0 && (mode == 0 || ::chmod(path.c_str(), mode) == 0);
}

// An access list on `path` as setfacl writes it: the owner, one named user
// (the other user) with rwx, the group, a mask and others.
bool GiveByAccessList(const std::string& path, std::uint16_t mask)
{
    // The list is built as the kernel's binary attribute: a four-byte header, then eight bytes for
    // each entry, all little-endian. With five entries that is 4 + 5 * 8 = 44 bytes.
    std::string list;
    // Tag and permissions share the first 32-bit value, tag in the low half, and the id is the
    // second. The named user with 7 gives 02 00 07 00, then fe ff 00 00 for 65534.
    const auto add = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        for (const std::uint32_t value : {std::uint32_t(tag) | std::uint32_t(perm) << 16, id})
            for (int i = 0; i < 4; ++i)
                list += static_cast<char>(value >> (8 * i) & 0xff);
    };
    // The length has to be given, because the header holds zero bytes and append would otherwise
    // stop at the first of them.
    list.append("\x02\x00\x00\x00", 4);
    // The entries must stay in this order, and a mask is required once a user is named, or the
    // kernel rejects the list. 0xffffffff marks an entry that carries no id.
    add(0x01, 7, 0xffffffff);
    add(0x02, 7, OtherUserId);
    add(0x04, 5, 0xffffffff);
    // The mask caps what the named user gets: 7 & 7 keeps the write bit, 7 & 5 = 5 leaves only
    // reading and running.
    add(0x10, mask, 0xffffffff);
    add(0x20, 5, 0xffffffff);
    // Once the list is set, the file's group bits show the mask, so with mask 7 the mode reads
    // 0775 although the right to write comes from the named entry.
    return ::setxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

} // namespace

class TestFolderTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folders_data();
    void folders();
    void encoders_data();
    void encoders();
    void runRefused_data();
    void runRefused();
};

// Qt Test calls this before the other slots, and a QSKIP here skips all of them, so without root
// nothing is reported as failed.
void TestFolderTrust::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("handing files to another user needs root");
}

// Layouts below a folder of the test's own: "way" (a folder on the way),
// "way/program" the program folder, "way/program/x264" its x264 folder.
void TestFolderTrust::folders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("reason"); // "" when the folder may be used
    QTest::newRow("the user's own") << "own"
                                    << "";
    // A folder that does not exist gives no reason for refusal; only the folders on the way to it
    // can.
    QTest::newRow("not made yet") << "missing"
                                  << "";
    QTest::newRow("the program folder is another user's") << "program-other"
                                                          << "belongs to user 65534";
    QTest::newRow("others may write to it") << "program-0777"
                                            << "may be changed by other users (mode 0777)";
    // The owner is still root and others cannot write; write permission for the group alone is
    // enough to refuse. The check also has to look below the program folder.
    QTest::newRow("a group may write to its x264 folder") << "x264-group"
                                                          << "may be changed by other users (mode 0775)";
    QTest::newRow("its x264 folder is another user's") << "x264-other"
                                                       << "belongs to user 65534";
    // The program folder itself is in order here, but whoever owns a folder above it can rename it
    // and put another in its place.
    QTest::newRow("a folder on the way is another user's") << "way-other"
                                                           << "belongs to user 65534";
    QTest::newRow("all may write to a folder on the way") << "way-0777"
                                                          << "may be changed by other users (mode 0777)";
    // Everyone may write here too, but the sticky bit keeps users from renaming or removing
    // entries that are not theirs, which is why 01777 passes and 0777 does not.
    QTest::newRow("a folder on the way as /tmp is") << "way-1777"
                                                    << "";
    // The target is root's and closed to others, so the refusal can only come from the owner of
    // the link itself.
    QTest::newRow("x264 a link of another user's to root's folder") << "x264-planted-link"
                                                                    << "belongs to user 65534";
    QTest::newRow("x264 a link of the user's own") << "x264-own-link"
                                                   << "";
    // The reverse case: the link is root's, so the check has to follow it and judge the folder it
    // leads to.
    QTest::newRow("the program folder a link to another user's folder") << "program-link-to-other"
                                                                        << "belongs to user 65534";
}

// Starts from a sound layout, changes the one thing the row names, and then asks for the reason.
// An empty answer means that the folder may be used.
void TestFolderTrust::folders()
{
    QFETCH(QString, layout);
    QFETCH(QString, reason);
    TempFolder root;
    const std::string way = root.file("way");
    const std::string program = root.file("way/program");
    const std::string x264 = root.file("way/program/x264");
    fs::create_directories(x264);
    // The target for the link layouts. With mode 0700 it gives no cause for refusal itself, so
    // only the link's owner can make the difference.
    TempFolder rootOnly;
    fs::permissions(rootOnly.path(), fs::perms::owner_all);

    // Records whether the layout could be set up. "own" matches no branch below and keeps the
    // folders as created.
    bool done = true;
    if (layout == "missing")
        fs::remove_all(program);
    else if (layout == "program-other")
        done = Give(program, 0755);
    else if (layout == "program-0777")
        done = ::chmod(program.c_str(), 0777) == 0;
    else if (layout == "x264-group")
        done = ::chown(x264.c_str(), 0, OtherUserId) == 0 && ::chmod(x264.c_str(), 0775) == 0;
    else if (layout == "x264-other")
        done = Give(x264, 0755);
    else if (layout == "way-other")
        done = Give(way, 0755);
    else if (layout == "way-0777")
        done = ::chmod(way.c_str(), 0777) == 0;
    else if (layout == "way-1777")
        done = ::chmod(way.c_str(), 01777) == 0;
    else if (layout == "x264-planted-link")
        done = fs::remove(x264) && PlantLink(rootOnly.path(), x264);
    else if (layout == "x264-own-link") {
        // The folder has to go first, since a link cannot be created under a name that is taken.
        fs::remove(x264);
        fs::create_symlink(rootOnly.path(), x264);
    } else if (layout == "program-link-to-other") {
        const std::string other = root.file("others-folder");
        fs::create_directories(other + "/x264");
        // Only the outer folder changes hands; the x264 folder inside it stays root's, so the
        // reason has to come from the link's target.
        done = Give(other, 0755);
        fs::remove_all(program);
        fs::create_symlink(other, program);
    }
    // Stops here if the layout was not made, so a failed chown or chmod is not mistaken for a
    // wrong verdict.
    QVERIFY(done);
    const QString why = QString::fromStdString(WhyProgramFolderIsUnsafe(program));
    if (reason.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestFolderTrust::encoders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the user's own") << "own"
                                    << "";
    QTest::newRow("another user's") << "other"
                                    << "belongs to user 65534";
    // The group may not write in 0757, so this row tests the write bit of others alone.
    QTest::newRow("others may write to it") << "0757"
                                            << "mode 0757";
    QTest::newRow("a link of the user's to root's encoder") << "link-to-system"
                                                            << "";
    // The file behind the link is root's with mode 0755, so the link's owner is the only ground
    // for refusal.
    QTest::newRow("a link of another user's") << "planted-link"
                                              << "belongs to user 65534";
    // Here the link is root's and the file is not: both ends of a link have to pass.
    QTest::newRow("a link to another user's file") << "link-to-other"
                                                   << "belongs to user 65534";
    // The owner stays root and the expected reason names the user, so the access list itself must
    // be read, not only the mode.
    QTest::newRow("an access list lets another user write") << "access-list"
                                                            << "its access list lets user 65534";
    // The entry still grants rwx to the other user, but the mask takes the write bit away. The
    // check has to weigh the two together.
    QTest::newRow("an access list whose mask lets nobody write") << "access-list-masked"
                                                                 << "";
}

// The link layouts point at a separate installed file, while the others write the encoder itself,
// so `encoder` must not exist before a link is made under that name.
void TestFolderTrust::encoders()
{
    QFETCH(QString, layout);
    QFETCH(QString, reason);
    TempFolder root;
    const std::string encoder = root.file("x264");
    const std::string system = root.file("installed-encoder");
    WriteBytes(system, "#!/bin/sh\n");
    // Sets exactly 0755 whatever the umask, so the target gives no reason for refusal unless a row
    // hands it to the other user.
    fs::permissions(system, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    bool done = true;
    if (layout == "link-to-system")
        fs::create_symlink(system, encoder);
    else if (layout == "planted-link")
        done = PlantLink(system, encoder);
    else if (layout == "link-to-other") {
        done = Give(system, 0755);
        fs::create_symlink(system, encoder);
    } else {
        WriteBytes(encoder, "#!/bin/sh\n");
        ::chmod(encoder.c_str(), 0755);
        // "own" matches none of these and leaves a root-owned file with mode 0755.
        if (layout == "other")
            done = Give(encoder, 0755);
        else if (layout == "0757")
            done = ::chmod(encoder.c_str(), 0757) == 0;
        else if (layout == "access-list")
            done = GiveByAccessList(encoder, 7);
        else if (layout == "access-list-masked")
            done = GiveByAccessList(encoder, 5);
    }
    QVERIFY(done);
    const QString why = QString::fromStdString(WhyProgramFileIsUnsafe(encoder));
    if (reason.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(reason), qPrintable(why));
}

// The run says why and ends before the encoder was asked anything.
void TestFolderTrust::runRefused_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("the folder is another user's") << "folder" << QByteArray("not safe to run from: ");
    QTest::newRow("the x264 folder may be written by all") << "x264" << QByteArray("(mode 0777)");
    QTest::newRow("the encoder is another user's") << "encoder" << QByteArray("is not safe to run: ");
}

// Spoils one part of a working program folder, runs the command-line program there, and checks the
// exit code, the message and that nothing was run or written.
void TestFolderTrust::runRefused()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, reason);
    CliProgramFolder cli;
    QVERIFY2(cli.ready(), "tachyra-cli and tachyra-verify have not been built");
    // An encoder that leaves a trace when it runs.
    const std::string encoder = cli.folder.file("x264/x264");
    const std::string trace = cli.folder.file("encoder-ran");
    // The script appends to the trace file at every start, so if the file is absent afterwards,
    // the encoder was never run, not even to ask its version.
    WriteBytes(encoder, "#!/bin/sh\necho ran >> '" + trace + "'\n");
    ::chmod(encoder.c_str(), 0755);
    // Each layout changes one thing only, so the reason in the message can be tied to that part.
    bool done = true;
    if (layout == "folder")
        done = Give(cli.folder.path(), 0755);
    else if (layout == "x264")
        done = ::chmod(cli.folder.file("x264").c_str(), 0777) == 0;
    else
        done = Give(encoder, 0755);
    QVERIFY(done);

    const ProgramOutcome outcome = cli.run("tachyra-cli", {});
    QCOMPARE(outcome.exitCode, 1);
    // The general opening and the row's own reason must both be there; the opening alone could
    // come from another failure.
    QVERIFY2(outcome.err.contains("The run cannot begin: ") && outcome.err.contains(reason), outcome.err.constData());
    QVERIFY2(outcome.err.contains("must belong to the user running the program"), outcome.err.constData());
    QVERIFY(!fs::exists(trace));
    // The refusal must also come before a result file is begun.
    QVERIFY(!fs::exists(cli.folder.file("x264/Result.txt")));
}

QTEST_GUILESS_MAIN(TestFolderTrust)
#include "TestFolderTrust.moc"
