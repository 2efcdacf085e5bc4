// Docshift: the whiteboard's Office document converter.
//   Docshift <document> <output PDF> <token>
// turns the document into a PDF with the office suite run headless, under a
// profile of its own in the siblings' state folder. Without the right token
// it writes nothing; without the office suite it says so and fails.
#include "ChildRun.h"
#include "ConverterTokens.h"
#include "OfficeConversion.h"
#include "SiblingPaths.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[3], siblings::kDocShiftToken) != 0) {
        std::fprintf(stderr, "Docshift: usage: Docshift <document> <output PDF> <token>\n");
        return siblings::kConverterUsage;
    }
    siblings::stopChildOnTermination();
    siblings::OfficeConversion conversion;
    conversion.office = siblings::findOfficeProgram();
    conversion.profileDir = siblings::stateDir() + "/docshift-profile";
    std::string error;
    const int result = siblings::convertToPdf(conversion, argv[1], argv[2], error);
    if (result != siblings::kConverterOk) {
        std::fprintf(stderr, "Docshift: %s\n", error.c_str());
    }
    return result;
}
