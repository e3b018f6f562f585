// Where a picture goes in the preview box: scaled by whole percentages so that it fits, centred.
// Pure arithmetic; any thread.
#pragma once

namespace kestrel {

struct FitRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FitRect&) const = default;
};

// Box W x H, picture w x h. A picture with no area has no place: all zero.
FitRect FitImageRect(int boxWidth, int boxHeight, int width, int height);

}  // namespace kestrel
