#pragma once
// The words both front ends show while the first start makes the test clip.
#include <string>

namespace tachyra {

// "Making the test clip (once): 120 of 500 frames"
inline std::string ClipProgressText(int done, int total)
{
    return "Making the test clip (once): " + std::to_string(done) + " of " + std::to_string(total) + " frames";
}

// While another start of the program makes the same folder's clip.
inline std::string ClipWaitingText()
{
    return "Another start of the program is making the test clip; waiting for it to finish";
}

} // namespace tachyra
