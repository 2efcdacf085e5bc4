// The names under which received files and links land on the PC: the last
// component of a phone's file name, the file name of a download URL, and the
// path in the document folder that a link to the PC's own web server means.
#pragma once

#include <optional>
#include <string>

namespace castora3 {

// The text after the last "/" or "\"; none for an empty name, "." or "..",
// or a name holding a zero byte.
std::optional<std::string> receivedFileName(const std::string& name);

// The URL percent-decoded, then its last component (a query string stays in
// it); none when that is no usable name.
std::optional<std::string> downloadFileName(const std::string& url);

// True when url's host is exactly ownAddress (the peer server's dotted address).
bool isOwnLink(const std::string& url, const std::string& ownAddress);

// The file in docDir that a link to the PC's own web server names: its path
// percent-decoded, with no ".." component (either separator), resolving
// inside docDir. None otherwise.
std::optional<std::string> ownLinkPath(const std::string& url, const std::string& docDir);

// "a.b/c.JPG" -> "jpg": the lower-cased text after the last dot of the file
// name (not of a folder), trailing dots and spaces ignored; "" without one.
std::string fileExtension(const std::string& path);

}  // namespace castora3
