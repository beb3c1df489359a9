#pragma once
// The program's fixed settings and the names of its files, in one place.
#include <string_view>

namespace tachyra {

inline constexpr std::string_view ApplicationTitle = "Tachyra";
inline constexpr std::string_view MainWindowCaption = "Tachyra v1.0.1 (64 bit)";
inline constexpr std::string_view SplashVersionText = "Tachyra v1.0.1";
inline constexpr std::string_view ProgramVersion = "1.0.1";
// The encoder whose output the run reads (version line, capability list,
// summary), as x264/x264 answers --version: the stock build through the adapter.
inline constexpr std::string_view ExpectedEncoderVersion = "x264 0.164";

// The results server (host or host:port, used as given in "http://" + host +
// resource) and the addresses shown to the user. A build points the host at a
// real server with -DTACHYRA_RESULTS_SERVER=host:port; by default the reserved
// name never resolves, so no run reaches a stranger's host.
#ifdef TACHYRA_RESULTS_SERVER
inline constexpr std::string_view ResultsServerHost = TACHYRA_RESULTS_SERVER;
#else
inline constexpr std::string_view ResultsServerHost = "results.tachyra.example";
#endif
inline constexpr std::string_view ForumThreadUrl = "https://forum.tachyra.example/showthread.php?t=1";
inline constexpr std::string_view SubmissionAddress = "results@tachyra.example";

// The key of the verification code; the receiving side uses the same text.
// A build may set its own with -DTACHYRA_VERIFICATION_KEY="...".
#ifdef TACHYRA_VERIFICATION_KEY
inline constexpr std::string_view VerificationKey = TACHYRA_VERIFICATION_KEY;
#else
inline constexpr std::string_view VerificationKey = "TachyraKey-2026!";
#endif
static_assert(VerificationKey.size() == 16, "the verification key has 16 characters");

// The encoder folder and the data files. Relative paths count from the
// current directory; the download builds its targets from the program folder.
// The systems differ only in the folder separator, the executable's suffix and
// the null device.
#ifdef _WIN32
#define TACHYRA_ENCODER_FOLDER "x264\\"
#define TACHYRA_EXECUTABLE_SUFFIX ".exe"
inline constexpr std::string_view NullDevice = "NUL";
#else
#define TACHYRA_ENCODER_FOLDER "x264/"
#define TACHYRA_EXECUTABLE_SUFFIX ""
inline constexpr std::string_view NullDevice = "/dev/null";
#endif
inline constexpr std::string_view EncoderPath = TACHYRA_ENCODER_FOLDER "x264" TACHYRA_EXECUTABLE_SUFFIX;
inline constexpr std::string_view ClipPath = TACHYRA_ENCODER_FOLDER "SVT_1080p50.mkv";
// What the clip's check remembers of the clip it hashed last, and the lock
// that a first start holds while it makes the clip.
inline constexpr std::string_view ClipCheckPath = TACHYRA_ENCODER_FOLDER "SVT_1080p50.mkv.checked";
inline constexpr std::string_view ClipLockPath = TACHYRA_ENCODER_FOLDER "SVT_1080p50.mkv.lock";
// The lock that a run, or a whole series, holds: one at a time in a folder.
inline constexpr std::string_view RunLockPath = TACHYRA_ENCODER_FOLDER "Run.lock";
inline constexpr std::string_view ReadmePath = TACHYRA_ENCODER_FOLDER "Readme.txt";
inline constexpr std::string_view ResultPath = TACHYRA_ENCODER_FOLDER "Result.txt";
inline constexpr std::string_view ResultsPath = TACHYRA_ENCODER_FOLDER "Results.txt";
inline constexpr std::string_view ResultsUpdatePath = TACHYRA_ENCODER_FOLDER "Results.update";
#undef TACHYRA_ENCODER_FOLDER
#undef TACHYRA_EXECUTABLE_SUFFIX
inline constexpr std::string_view VersionFileName = "x264version.txt";
inline constexpr std::string_view ResultsResource = "/Results.txt";
inline constexpr std::string_view ReadmeResource = "/Readme.txt";

} // namespace tachyra
