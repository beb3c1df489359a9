#include "bench/ClipCheck.h"
#include "common/Numbers.h"
#include "common/Settings.h"
#include "common/Sha256.h"
#include "common/Text.h"
#include "platform/files/FileDigest.h"
#include "platform/files/FileSystem.h"
#include "platform/files/FolderTrust.h"
#include "platform/files/UserProgramFolder.h"
#include "report/ClipReference.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tachyra {

namespace {

// At most this much of a memo is read: one line of numbers and a digest.
constexpr std::size_t MemoCap = 512;

struct Memo {
    FileIdentity identity;
    std::string sha256;
};

// The memo's seal is keyed with a key drawn from the build's verification
// key: a memo that a hand wrote, which could claim the reference's digest for
// other bytes of the same size, needs the same secret as a forged report.
std::string MemoKey()
{
    const std::array<std::uint8_t, 32> key = HmacSha256(VerificationKey, "clip memo");
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// "DEVICE NUMBER SIZE MODIFIED CHANGED SHA256"
std::string MemoLine(const Memo& memo)
{
    std::ostringstream text;
    text << memo.identity.device << ' ' << memo.identity.number << ' ' << memo.identity.size << ' '
         << memo.identity.modified << ' ' << memo.identity.changed << ' ' << memo.sha256;
    return text.str();
}

// The line, then its HMAC-SHA-256: "LINE MAC\n".
std::string MemoText(const Memo& memo)
{
    const std::string line = MemoLine(memo);
    return line + ' ' + HmacSha256Hex(MemoKey(), line) + '\n';
}

bool ReadMemo(const std::string& path, Memo& memo)
{
    if (path.empty())
        return false;
    // Only the running user's own memo counts: one that another user wrote,
    // or may write, could claim a match for any file.
    if (!WhyFileIsNotTheUsersOwn(path).empty())
        return false;
    const RegularFileRead read = ReadRegularFile(path, Links::Refuse, MemoCap);
    if (!read.ok)
        return false;
    std::istringstream text(read.bytes);
    std::string seal;
    text >> memo.identity.device >> memo.identity.number >> memo.identity.size >> memo.identity.modified >>
        memo.identity.changed >> memo.sha256 >> seal;
    if (text.fail() || !IsHexDigest(memo.sha256) || !IsHexDigest(seal))
        return false;
    // A memo without the seal (the older form) or with a wrong one is not
    // believed: the clip is read again, and the memo written anew.
    return SameInConstantTime(seal, HmacSha256Hex(MemoKey(), MemoLine(memo)));
}

std::string ReferenceName(const ClipReferenceInUse& reference)
{
    return reference.forTests ? "the test reference of TACHYRA_TEST_CLIP_REFERENCE" : "the reference clip";
}

} // namespace

ClipVerdict CheckClip(const HeldFile& clip, const std::string& memo)
{
    const ClipReferenceInUse reference = CurrentClipReference();
    ClipVerdict verdict;
    const FileLook& look = clip.look();
    if (look.state == FileState::Missing) {
        verdict.missing = true;
        verdict.problem = "it is not there";
        return verdict;
    }
    if (look.state != FileState::Regular) {
        verdict.problem = look.state == FileState::NotRegular ? look.reason : "it cannot be read: " + look.reason;
        return verdict;
    }
    if (look.identity.size != reference.size) {
        verdict.problem = "it has " + GroupedDigits(look.identity.size) + " bytes, " + ReferenceName(reference) + " " +
                          GroupedDigits(reference.size);
        return verdict;
    }
    Memo known;
    std::string sha256;
    if (ReadMemo(memo, known) && known.identity == look.identity && clip.lookNow().identity == look.identity) {
        sha256 = known.sha256;
    } else {
        const FileHash hash = clip.hash();
        if (hash.sha256.empty()) {
            verdict.problem = hash.look.state == FileState::NotRegular ? hash.look.reason
                                                                       : "it cannot be read: " + hash.look.reason;
            return verdict;
        }
        verdict.hashed = true;
        sha256 = hash.sha256;
        // A memo that cannot be written costs the next check a read, nothing else.
        if (!memo.empty() && hash.look.identity.size == reference.size)
            WriteFileReplacing(memo, MemoText({hash.look.identity, sha256}));
    }
    if (sha256 != reference.sha256) {
        verdict.problem = "its SHA-256 is " + sha256 + ", " + ReferenceName(reference) + "'s " + reference.sha256;
        return verdict;
    }
    verdict.reference = true;
    return verdict;
}

ClipVerdict CheckClip(const std::string& clip, const std::string& memo) { return CheckClip(HeldFile(clip), memo); }

std::string ClipProblem(const std::string& clip, const std::string& memo)
{
    const ClipVerdict verdict = CheckClip(clip, memo);
    return verdict.reference ? std::string() : verdict.problem;
}

std::string HowToMakeTheClip(const std::string& clip)
{
#ifdef _WIN32
    (void)clip;
    return "Make the reference clip with tools/make-clip.sh on Debian 12 (it is the same on every machine) and "
           "put it there";
#else
    if (InstalledFilesOfThisProgram())
        return "Start the program again: its first step makes the reference clip, in about a minute";
    return "Make the reference clip with tools/make-clip.sh \"" + clip +
           "\" in Tachyra's source folder; it takes about a minute and gives the same bytes on every machine";
#endif
}

std::string WhyTheRunCannotUseTheClip(HeldFile& held)
{
    held = HeldFile();
    const std::string clip(ClipPath);
    const std::string full = AbsolutePath(clip);
    const ClipLockLook lock = LookAtClipLock(AbsolutePath(std::string(ClipLockPath)));
    if (!lock.problem.empty())
        return "The run cannot begin: " + lock.problem;
    if (lock.held)
        return "The run cannot begin: another start of the program is making the test clip \"" + full +
               "\". Start the run when it has finished";
    std::string where = "the test clip \"" + full + "\"";
    std::error_code error;
    if (std::filesystem::is_symlink(clip, error))
        where += " (a link to \"" + std::filesystem::read_symlink(clip, error).string() + "\")";
    // Another user who may change the clip, or a folder on the way to it,
    // could put other bytes there after the check.
    if (const std::string reason = WhyProgramFileIsUnsafe(clip); !reason.empty())
        return "The run cannot begin: " + where + " is not safe to use: " + reason +
               ". Every result is a rate on the reference clip's bytes, so the clip and the folders on the way to it "
               "must belong to the user running the program (or to root), and no other user may change them";
    HeldFile opened(clip);
    const ClipVerdict verdict = CheckClip(opened, std::string(ClipCheckPath));
    if (verdict.reference) {
        held = std::move(opened);
        return {};
    }
    if (verdict.missing)
        return "The run cannot begin: " + where +
               " is not there; it lies in the x264 folder of the folder the program is started from. " +
               HowToMakeTheClip(full);
    return "The run cannot begin: " + where + " is not the reference clip: " + verdict.problem + ". " +
           HowToMakeTheClip(full);
}

std::string WhyTheClipChangedDuringTheRun(const HeldFile& held)
{
    bool same = held.unchanged();
#ifdef _WIN32
    // The encoder opened it by its name: that name must still lead to it.
    const FileLook atPath = LookAtFile(std::string(ClipPath));
    same = same && atPath.state == FileState::Regular && atPath.identity == held.look().identity;
#endif
    if (same)
        return {};
    return "The run has no result: the test clip \"" + AbsolutePath(std::string(ClipPath)) +
           "\" changed during the run (it was written to, or replaced, after it had been checked), so the encoder "
           "may not have encoded the reference clip's bytes; nothing of the run was stored. Start the run again, "
           "and let nothing change the clip while it runs";
}

} // namespace tachyra
