// The one JSON text form the peer protocol accepts: compact, members in byte
// order of their keys, UTF-8 written as is, one line feed at the end.
#pragma once

#include <json/value.h>

#include <string>

// Writes value in the protocol's compact form: no white space, object members in
// byte order of their keys, strings escaped only for '"', '\\' and control
// characters (UTF-8 and '/' unchanged), integers in decimal, and a single line
// feed after the last token.
std::string writeCompactJson(const Json::Value& value);

// The text a real number is written as, shared with the field rules so that a
// real read as text looks the same as it does on the wire.
std::string realToText(double value);
