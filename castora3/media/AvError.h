// The codec library's words for one of its error codes, for log lines.
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

inline std::string avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
