// The scratch raster's file name and the check that the file can be found or
// created in the folder the settings choose.
#include "scratchcheck.h"

#include "globals.h"
#include "messages.h"

#include <host/system.h>

#include <string>

namespace {

// The name of the scratch raster file: the design file's base name with this
// appended, and the extension "tif".
constexpr const char16_t* kScratchSuffix = u"_pelmend_scratch";
constexpr const char16_t* kScratchExtension = u"tif";

WString s__scratchPath;
std::string pc__scratchPath;

}  // namespace

const char* pc_scratchPath() { return pc__scratchPath.c_str(); }

int j_scratchCreate() {
    if (s__globals.ScratchDirOption == 2 && s__globals.ScratchDir[0] == 0) {
        j_msgBox(MSGBOX_OK, "You haven't specified folder for scratch raster.", MSGBOX_ICON_CRITICAL);
        return kReported;
    }
    WString design, device, directory, name, ext;
    mdlModelRef_getFileName(mdlModelRef_getActive(), &design);
    mdlFile_parseName(design.c_str(), &device, &directory, &name, &ext);
    name += kScratchSuffix;
    if (s__globals.ScratchDirOption == 2) {
        WString dirDevice, dirDirectory, dirName, dirExt;
        WString folder(s__globals.ScratchDir);
        // The folder is joined as a directory: its last part is no file name.
        if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
        mdlFile_parseName(folder.c_str(), &dirDevice, &dirDirectory, &dirName, &dirExt);
        mdlFile_buildName(&s__scratchPath, nullptr, dirDirectory.c_str(), name.c_str(), kScratchExtension);
    } else {
        mdlFile_buildName(&s__scratchPath, s__globals.ScratchDirOption == 1 ? device.c_str() : nullptr,
                          directory.c_str(), name.c_str(), kScratchExtension);
    }
    pc__scratchPath = narrowText(s__scratchPath.c_str());
    WString found;
    if (mdlFile_find(&found, s__scratchPath.c_str(), nullptr, nullptr) == 0) return 0;
    WString created;
    if (mdlFile_create(&created, s__scratchPath.c_str(), nullptr, nullptr) == 0) return 0;
    if (s__globals.ScratchDirOption == 2)
        j_msgBox(MSGBOX_OK,
                 formatText("Folder for scratch raster \"%s\" is not valid. Please specify valid folder.", s__globals.ScratchDir)
                     .c_str(),
                 MSGBOX_ICON_CRITICAL);
    else
        j_msgBox(MSGBOX_OK, formatText("Unable to create raster scratch file %s.", pc__scratchPath.c_str()).c_str(),
                 MSGBOX_ICON_CRITICAL);
    return kReported;
}
