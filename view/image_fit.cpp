/*
 * Picks a whole percentage from the picture's longer side, shortens both sides equally if the
 * other one overruns the box, then centres the result.
 */
#include "view/image_fit.h"

#include <cstdint>
#include <cstdlib>

namespace kestrel {

FitRect FitImageRect(int boxWidth, int boxHeight, int width, int height) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
    // 64-bit: a picture's side times 100 must not overflow.
    const int64_t W = boxWidth, H = boxHeight, w = width, h = height;
    const int64_t rw = W * 100 / w;
    const int64_t rh = H * 100 / h;
    FitRect fit;
    int64_t fw, fh;
    if (std::llabs(rw - rh) < 1) {
        // The same proportions: the picture fills the box.
        fw = W;
        fh = H;
    } else {
        // Both percentages were rounded down, so the side chosen here fits and only the other can
        // overrun.
        const int64_t r = w < h ? rh : rw;
        fw = static_cast<int64_t>(static_cast<double>(w * r) * 0.01);
        fh = static_cast<int64_t>(static_cast<double>(h * r) * 0.01);
        int64_t excess = 0;
        if (W < fw)
            excess = fw - W;
        else if (fh > H)
            excess = fh - H;
        // Box 200 x 100, picture 400 x 300: 50 percent gives 200 x 150, the excess 50 leaves 150 x
        // 100, placed at left 25, top 0.
        fw -= excess;
        fh -= excess;
    }
    fit.width = static_cast<int>(fw);
    fit.height = static_cast<int>(fh);
    fit.left = static_cast<int>((W - fw) >> 1);
    fit.top = static_cast<int>((H - fh) >> 1);
    return fit;
}

}  // namespace kestrel
