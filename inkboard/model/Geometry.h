// Page geometry of the whiteboard: float points and rectangles in page
// coordinates (x right, y down, origin at the canvas origin) and the one
// rotation rule every item follows.
#pragma once

namespace inkboard {

// Every conversion between degrees and radians on the board uses this value,
// so stored rotations and drawn angles agree with older boards.
constexpr double kPi = 3.1415926;

struct PointF {
    float x = 0;
    float y = 0;
};

inline PointF operator+(PointF a, PointF b) { return {a.x + b.x, a.y + b.y}; }
inline PointF operator-(PointF a, PointF b) { return {a.x - b.x, a.y - b.y}; }
inline bool operator==(PointF a, PointF b) { return a.x == b.x && a.y == b.y; }

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    // Right and bottom edges excluded, as every hit test of the board counts them.
    bool contains(PointF p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    PointF center() const { return {x + width * 0.5f, y + height * 0.5f}; }
};

double degreesToRadians(double degrees);
// Turns p by a positive (clockwise on the screen) angle: (x cos a - y sin a, x sin a + y cos a).
PointF rotatePoint(PointF p, double degrees);

}  // namespace inkboard
