// Entry names from the names of files or the caller's text: checked so
// that no name can surprise (a character that code page 932 writes as
// another one's bytes, a name over 16 bytes, a way out of the folder).
#include "core/entry_name.h"

#include <algorithm>

#include "archive/format.h"
#include "platform/paths.h"

bool relativeName(const std::string& path, bool backslashSeparates, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find_first_of(backslashSeparates ? "/\\" : "/", i);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(i, end - i);
        if (part == "..") return false;
        if (!part.empty() && part != ".") *out += (out->empty() ? "" : "/") + part;
        i = end + 1;
    }
    return true;
}

bool entryNameIn(const NameCharset& charset, const std::string& given, std::string* bytes,
                 std::string* reason) {
    std::string relative;
    if (isAbsolutePath(given.c_str()) || !relativeName(given, charset.backslashSeparates, &relative)) {
        *reason = "lies outside the folder that names are relative to";
        return false;
    }
    if (relative.empty()) {
        *reason = "names no file";
        return false;
    }
    if (!charset.backslashSeparates && relative.find('\\') != std::string::npos) {
        *reason = "a backslash separates the parts of an entry name";
        return false;
    }
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '\\');
    if (!charset.toCp932(name, bytes)) {
        *reason = charset.unpackable(name);
        return false;
    }
    // A character that code page 932 writes as another one's bytes (U+00A5
    // as the backslash 0x5C, U+301C as U+FF5E's 0x8160) would give the entry
    // another name, or another folder.
    std::string back;
    if (!charset.fromCp932(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), &back) ||
        back != name) {
        *reason = "code page 932 changes this name: it would come back as " + back;
        return false;
    }
    if (bytes->size() > NAME_SIZE) {
        *reason = "its name takes " + std::to_string(bytes->size()) +
                  " bytes in code page 932; an entry name holds at most 16";
        return false;
    }
    return true;
}

