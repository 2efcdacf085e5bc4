// What the whiteboard and its two document converters (pagerip: PDF and XPS
// to page pictures; Docshift: Office documents to PDF) agree on: the token
// each converter requires as its third argument, so that nothing else
// drives them by chance, their exit codes, and how long one of their
// children may run before it is ended, so that a hung tool never keeps the
// board's wait dialog open.
#pragma once

namespace siblings {

inline constexpr char kPageRipToken[] = "{6F1C2A93-4B7E-4D05-9A2E-3C8B71D04E56}";
inline constexpr char kDocShiftToken[] = "{B3D95E20-7A14-4F6C-8E39-15C2A0F7D8B4}";

// Exit codes of both converters; only kConverterOk means the output was written.
enum ConverterExit : int {
    kConverterOk = 0,
    kConverterUsage = 1,        // wrong argument count or token: nothing written
    kConverterBadInput = 2,     // input missing, unreadable or of an unknown kind
    kConverterToolMissing = 3,  // the tool underneath is not installed
    kConverterFailed = 4,       // the tool failed or wrote nothing
    kConverterTimedOut = 5,     // the tool ran past the limit and was ended
};

// One child of a converter (pdftoppm, xpstopdf, the office suite) may run this long.
inline constexpr int kChildLimitSeconds = 300;
// A converter runs at most this many children one after the other.
inline constexpr int kMaxChildrenPerConversion = 2;

// Page pictures are at most this many pixels on their longer side.
inline constexpr int kMaxPageSide = 1920;

}  // namespace siblings
