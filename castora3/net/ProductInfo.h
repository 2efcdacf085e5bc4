// The product information file lm.pd beside the program (read only) and the
// document folder that everything received, recorded or captured ends up in.
#pragma once

#include <string>

namespace castora3 {

// The value of key in section [info] of "<program folder>/lm.pd"; "" when the
// file or the key is missing. Values longer than 2047 characters are cut.
std::string readProductInfo(const std::string& key);
// The same from a given file (tests, other programs).
std::string readProductInfoFrom(const std::string& path, const std::string& key);

// The title shown for a product value: "Lumora（Quilbet）" is shown as "Lumora+".
std::string normaliseProductName(const std::string& title);

// The default document folder: the Documents folder and the product tag.
std::string defaultDocDir(const std::string& productTag);

// SET/DOC_DIR, or the default when it is missing or empty. Creates the default
// folder at every call (also when DOC_DIR names another folder), so that it is
// there whatever the settings page does. Safe on any thread.
std::string getDocDir();

}  // namespace castora3
