// Test documents (see DocumentFixtures.h).
#include "DocumentFixtures.h"

#include <zip.h>

#include <cstdio>
#include <fstream>
#include <utility>

namespace fixtures {

namespace {

// Turns each byte of 0xRRGGBB into a 0–1 value with three decimals for the PDF "rg" operator; for
// example, 0xFF0080 becomes "1.000 0.000 0.502".
std::string colourOperands(std::uint32_t rgb)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f %.3f %.3f", ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                  (rgb & 0xFF) / 255.0);
    return text;
}

// Fills a rectangle from the origin to the page size with the page colour. With withText it adds a
// heading, 20 lines stepping down by 28 pt from y = 700 to 168, a red stroked line and a blue box,
// all using /F1 from the resources that writePdf sets.
std::string pageContent(const PdfPage& page, std::size_t index)
{
    char box[128];
    std::snprintf(box, sizeof box, "0 0 %.2f %.2f re f\n", page.widthPt, page.heightPt);
    std::string content = colourOperands(page.rgb) + " rg\n" + box;
    if (page.withText) {
        content += "0 0 0 rg\nBT /F1 24 Tf 72 760 Td (Page " + std::to_string(index + 1) + ") Tj ET\n";
        for (int line = 0; line < 20; ++line) {
            content += "BT /F1 11 Tf 72 " + std::to_string(700 - line * 28) +
                       " Td (The quick brown fox jumps over the lazy dog, line " + std::to_string(line) + ".) Tj ET\n";
        }
        content += "1 0 0 RG 4 w 100 100 m 495 160 l S 0 0 1 rg 300 200 120 80 re f\n";
    }
    return content;
}

using Entry = std::pair<std::string, std::string>;  // name in the archive, content

// Creates or truncates the archive at path. The content buffers are passed without a free callback
// and are read when the archive is written, so entries must stay alive until zip_close, which they
// do as the caller's vector.
bool writeZip(const std::string& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, content] : entries) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        // A source that zip_file_add did not take is freed here; zip_discard then drops the
        // archive without writing anything.
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            if (source) zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    // The file is actually written by zip_close, so its result is the function's result.
    return zip_close(archive) == 0;
}

}  // namespace

bool writePdf(const std::string& path, const std::vector<PdfPage>& pages)
{
    // Objects are numbered from 1 in creation order: catalog 1, page tree 2, font 3, then page i
    // as 4 + 2i with its content stream at 5 + 2i. That is why Kids can list 4 + 2i before any
    // page exists.
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        // The offset is taken before appending, so it points at "N 0 obj"; after the push, the
        // object's number equals offsets.size().
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", pages[i].widthPt, pages[i].heightPt);
        object("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Contents " +
               std::to_string(5 + 2 * i) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
        const std::string content = pageContent(pages[i], i);
        object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
    }
    const std::size_t xref = out.size();
    // Entry 0 is the free list head. Each entry is exactly 20 bytes: a 10-digit offset, a 5-digit
    // generation and "n" with a space and newline. One page gives 5 objects, so the header reads
    // "0 6".
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // Startxref holds the byte offset of "xref", recorded before the table was appended.
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << out;
    // The flush result reports whether the bytes were written; the file closes on return.
    return static_cast<bool>(file.flush());
}

bool writeXps(const std::string& path, const std::vector<std::uint32_t>& colours)
{
    const std::string xps = "http://schemas.microsoft.com/xps/2005/06";
    std::vector<Entry> entries{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
         "Target=\"/FixedDocSeq.fdseq\"/></Relationships>"},
        {"FixedDocSeq.fdseq", "<FixedDocumentSequence xmlns=\"" + xps +
                                  "\"><DocumentReference Source=\"/Documents/1/FixedDoc.fdoc\"/>"
                                  "</FixedDocumentSequence>"},
    };
    std::string document = "<FixedDocument xmlns=\"" + xps + "\">";
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::string name = "Documents/1/Pages/" + std::to_string(i + 1) + ".fpage";
        document += "<PageContent Source=\"/" + name + "\"/>";
        char fill[16];
        // The fill is written as #AARRGGBB with full alpha, so 0x0000FF becomes "#FF0000FF"; its
        // 10 characters fit in the 16-byte buffer.
        std::snprintf(fill, sizeof fill, "#FF%06X", colours[i] & 0xFFFFFF);
        entries.push_back({name, "<FixedPage xmlns=\"" + xps +
                                     "\" Width=\"816\" Height=\"1056\" xml:lang=\"en-US\"><Path "
                                     "Data=\"M 0,0 L 816,0 816,1056 0,1056 Z\" Fill=\"" +
                                     fill + "\"/></FixedPage>"});
    }
    entries.push_back({"Documents/1/FixedDoc.fdoc", document + "</FixedDocument>"});
    return writeZip(path, entries);
}

bool writeDocx(const std::string& path, const std::string& paragraph)
{
    // A minimal word-processor package: content types with an override for the main part, a
    // relationship to word/document.xml, and one paragraph. The paragraph goes in as is, without
    // XML escaping.
    return writeZip(
        path,
        {{"[Content_Types].xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "</Types>"},
         {"_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
          "Target=\"word/document.xml\"/></Relationships>"},
         {"word/document.xml",
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
          "<w:t>" +
              paragraph + "</w:t></w:r></w:p></w:body></w:document>"}});
}

}  // namespace fixtures
