#pragma once
// The program's pictures (PNG artwork compiled in as resources), read with
// GDI+ and drawn at any size with its high-quality scaling.
#include <windows.h>

namespace tachyra {

// GDI+ for the program's life.
class PictureLibrary {
public:
    PictureLibrary();
    ~PictureLibrary();
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

private:
    ULONG_PTR token_ = 0;
};

class Picture {
public:
    explicit Picture(int resource); // an empty picture when the resource cannot be read
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    // The part (sx, sy, sw, sh) of the picture into the rectangle `to`.
    void draw(HDC dc, const RECT& to, int sx, int sy, int sw, int sh) const;
    // The whole picture into `to`.
    void draw(HDC dc, const RECT& to) const { draw(dc, to, 0, 0, width_, height_); }

private:
    void* bitmap_ = nullptr; // GpBitmap
    int width_ = 0;
    int height_ = 0;
};

} // namespace tachyra
