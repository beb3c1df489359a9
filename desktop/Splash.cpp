/*
 * Builds the splash window's title and two texts as a fresh value; sizes left out here keep the
 * header's defaults.
 */
#include "desktop/Splash.h"

#include "common/Settings.h"

namespace tachyra {

SplashState Splash()
{
    SplashState splash;
    splash.caption = std::string(ApplicationTitle);
    splash.waiting = {.text = "Please wait... Analyzing CPU(s) ...", .left = 8, .top = 232};
    splash.version = {.text = std::string(SplashVersionText), .left = 7, .top = 8, .grey = true};
    return splash;
}

} // namespace tachyra
