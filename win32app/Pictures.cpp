#include "win32app/Pictures.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+'s headers need min and max, which NOMINMAX takes away.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
} // namespace Gdiplus
#include <gdiplus.h>

namespace tachyra {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

PictureLibrary::PictureLibrary()
{
    GdiplusStartupInput input;
    GdiplusStartup(&token_, &input, nullptr);
}

PictureLibrary::~PictureLibrary() { GdiplusShutdown(token_); }

Picture::Picture(int resource)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!found)
        return;
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return;
    IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(bytes), SizeofResource(module, found));
    if (!stream)
        return;
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromStream(stream, &bitmap) == Ok && bitmap) {
        UINT width = 0;
        UINT height = 0;
        GdipGetImageWidth(bitmap, &width);
        GdipGetImageHeight(bitmap, &height);
        bitmap_ = bitmap;
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
    }
    stream->Release();
}

Picture::~Picture()
{
    if (bitmap_)
        GdipDisposeImage(static_cast<GpBitmap*>(bitmap_));
}

void Picture::draw(HDC dc, const RECT& to, int sx, int sy, int sw, int sh) const
{
    if (!bitmap_)
        return;
    GpGraphics* graphics = nullptr;
    if (GdipCreateFromHDC(dc, &graphics) != Ok)
        return;
    const bool scaled = (to.right - to.left) != sw || (to.bottom - to.top) != sh;
    GdipSetInterpolationMode(graphics, scaled ? InterpolationModeHighQualityBicubic : InterpolationModeNearestNeighbor);
    GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
    GdipDrawImageRectRectI(graphics, static_cast<GpBitmap*>(bitmap_), to.left, to.top, to.right - to.left,
                           to.bottom - to.top, sx, sy, sw, sh, UnitPixel, nullptr, nullptr, nullptr);
    GdipDeleteGraphics(graphics);
}

} // namespace tachyra
