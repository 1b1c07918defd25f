// zel's files by path, over the platform's files and folders services.
#include "zel/files.h"

#include "platform/paths.h"

namespace {

// Receives listNames' vector through context; push_back copies the characters into a string of its
// own.
void collectName(void* context, const char* name) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

}  // namespace

bool listNames(const std::string& path, std::vector<std::string>* names) {
    names->clear();
    FolderHandle* folder = openFolder(path.c_str());
    if (folder == nullptr) return false;
    // Kept until after closeFolder, so that a failed listing closes the folder too.
    const bool listed = listFolder(folder, collectName, names);
    closeFolder(folder);
    return listed;
}

FolderHandle* openFolderOf(const std::string& path, std::string* name) {
    const size_t folderPart = folderPartOf(path.c_str(), path.size());
    *name = path.substr(folderPart);
    if (name->empty()) return nullptr;
    // "out/a.zel" splits at 4 into "out/" and "a.zel"; a bare "a.zel" splits at 0, and "."
    // replaces the empty folder part.
    const std::string folder = folderPart == 0 ? "." : path.substr(0, folderPart);
    return openFolder(folder.c_str());
}
