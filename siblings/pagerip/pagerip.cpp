// pagerip: the whiteboard's PDF and XPS converter.
//   pagerip <document> <output folder> <token>
// writes one picture per page into the output folder (see PageRipper.h) and
// exits 0 only when a page was written. Without the right token it writes
// nothing.
#include "ChildRun.h"
#include "ConverterTokens.h"
#include "PageRipper.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[3], siblings::kPageRipToken) != 0) {
        std::fprintf(stderr, "pagerip: usage: pagerip <document> <output folder> <token>\n");
        return siblings::kConverterUsage;
    }
    siblings::stopChildOnTermination();
    std::string error;
    const int result = siblings::ripPages(siblings::PageRipTools{}, argv[1], argv[2], error);
    if (result != siblings::kConverterOk) {
        std::fprintf(stderr, "pagerip: %s\n", error.c_str());
    }
    return result;
}
