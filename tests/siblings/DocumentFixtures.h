// Small documents written by the tests and the whiteboard benchmark: PDF
// pages filled with one colour each, an XPS package of coloured pages and a
// one-paragraph word-processor document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct PdfPage {
    double widthPt = 595;   // A4 portrait by default
    double heightPt = 842;
    std::uint32_t rgb = 0;  // 0xRRGGBB, filling the page
    bool withText = false;  // a few lines of text and shapes over the colour
};

bool writePdf(const std::string& path, const std::vector<PdfPage>& pages);
// One page 816 x 1056 (96 dpi letter) per colour.
bool writeXps(const std::string& path, const std::vector<std::uint32_t>& colours);
bool writeDocx(const std::string& path, const std::string& paragraph);

}  // namespace fixtures
