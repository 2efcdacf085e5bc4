// How the settings pages turn what a list or field shows into the value the
// settings profile keeps, and back: the brush width typed by the user, the
// frame-rate lists, the page a tree item stands for, the version line and the
// About page's link.
#pragma once

#include <string>

namespace castora3 {

// The pen width from the brush field: its leading decimal number (spaces and
// one sign may come first), clamped to 1..64. Text without a number, and every
// number below 1, gives 1; a number too long for any integer gives 64.
int brushSizeFromText(const std::string& text);
int clampBrushSize(int size);

// The live stream's frame-rate list: "5", "10", "15", "20", "MAX" (40).
int frameRateIndex(int frameRate);
int frameRateForIndex(int index);

// The recording's frame-rate list: "5", "10", "15", "20".
int recordFrameRateIndex(int frameRate);
int recordFrameRateForIndex(int index);

// The 1-based position of the page that a tree item with this data shows
// among pageCount pages; out-of-range data shows the nearest page.
int pagePosition(long long itemData, int pageCount);

// "major.minor.build" of a four-part version "a.b.c.d" (each 0..65535);
// "0.0.0" for anything else.
std::string versionText(const std::string& fourPartVersion);

// The address a link control's text opens: every "<a>" and "</a>" removed,
// also those that a removal puts together.
std::string stripLinkMarkup(const std::string& text);

// A chooser filter in the form "Name|*.a;*.b||" as a Qt name filter "Name (*.a *.b)".
std::string nameFilterOf(const std::string& barFilter);

}  // namespace castora3
