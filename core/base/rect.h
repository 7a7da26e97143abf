#pragma once
// A rectangle in floating-point pixels of the image or canvas it belongs to:
// origin top-left, y down.
namespace bc {

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;

    double right() const { return x + w; }
    double bottom() const { return y + h; }
    double cx() const { return x + w / 2.0; }
    double cy() const { return y + h / 2.0; }
    // On a canvas the zero rectangle marks an empty place; anything 1 pixel
    // or less wide or high counts as absent.
    bool absent() const { return w <= 1.0 || h <= 1.0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace bc
