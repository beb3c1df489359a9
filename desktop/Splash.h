#pragma once
// The splash window (TForm2) as plain values: what it shows while the machine
// is probed. It has no handlers: MainWindowLogic hides it when the probe ends.
//
// How a front end binds to it: make a borderless 256 x 256 window centred on
// the screen, white, with the picture over all of it and the two texts at
// their places (bold 8 pt, centred in their boxes, the version in grey), show
// it at once, then call MainWindowLogic::splashShown().
#include <string>

namespace tachyra {

struct SplashText {
    std::string text;
    int left = 0;
    int top = 0;
    int width = 241;
    int height = 13;
    bool grey = false; // drawn in grey (128, 128, 128), else black
};

struct SplashState {
    std::string caption; // the window's title, "Tachyra"
    int width = 256;
    int height = 256;
    SplashText waiting; // Label1, at the bottom
    SplashText version; // Label2, at the top
};

SplashState Splash();

} // namespace tachyra
