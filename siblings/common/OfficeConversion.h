// Office documents (text, spreadsheet and presentation files) turned into
// PDF by the office suite run headless, with a profile of its own: a user's
// running office holds the user's profile and would take the job over.
// Where the suite is installed, and how it is told its profile, are shared
// with the slide companion, which drives the same suite.
#pragma once

#include "ConverterTokens.h"

#include <string>

namespace siblings {

// The installed office suite's program; "" when it is not installed.
std::string findOfficeProgram();

// "file://" URL of an absolute path, percent-encoded, as the office takes
// its profile location.
std::string fileUrl(const std::string& absolutePath);

struct OfficeConversion {
    std::string office;      // the suite's program, as findOfficeProgram() gives it
    std::string profileDir;  // made when missing
    int limitMs = kChildLimitSeconds * 1000;
};

// Converts input into the PDF outputPdf, which is replaced only by a complete
// conversion. Returns a ConverterExit code; error tells why it failed.
int convertToPdf(const OfficeConversion& conversion, const std::string& input, const std::string& outputPdf,
                 std::string& error);

}  // namespace siblings
