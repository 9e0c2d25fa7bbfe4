// The settings record `s__globals` and the state every part of the plug-in
// shares: the running editing command and its prompt, the application folder.
//
// The record is published to the host's dialog manager, so dialog items change
// its fields directly; the resource file describes the same layout (type
// "t_globals"), field by field in this order.
#pragma once

#include <cstdint>

// Sizes of the text fields, terminating zero included.
constexpr int kScratchDirSize = 256;
constexpr int kResizeTextSize = 32;
constexpr int kLineWeightCount = 32;   // element line weights 0 to 31
constexpr int kLineStyleCount = 8;     // element line styles 0 to 7
constexpr int kLineStyleSize = 64;
constexpr int kCommandWordSize = 32;
constexpr int kSettingsTopicSize = 32;

// Values of the area settings ModifyMode, StampMode and DespeckleMode: where
// an editing command takes its area from.
enum AreaSetting : std::int32_t {
    kAreaSettingFence = 0,      // the fence (placed by the user, or drawn by the tool)
    kAreaSettingBlock = 1,      // a block of two corners
    kAreaSettingRaster = 2,     // the whole raster (ModifyMode)
    kAreaSettingSelection = 3,  // the selected elements (StampMode)
    kAreaSettingWhole = 5,      // the whole raster (StampMode, DespeckleMode)
};

struct t_globals {
    std::int32_t Backup;              // back up a raster file before its first change
    std::int32_t SaveOnUnload;        // save changed settings at unload without asking
    std::int32_t EditCopy;            // the external editor edits a copy of the file
    std::int32_t ResizeCopy;          // output writer option of resize, copy and move
    std::int32_t CropCopy;            // output writer option of crop
    std::int32_t StampDelete;         // delete the elements after stamping them
    std::int32_t MergePixels;         // copy and move merge into the destination
    std::int32_t CreateNewFile;       // copied data outside the destination: new file
    std::int32_t ResizeDestination;   // copied data outside the destination: enlarge it
    std::int32_t DontShowV8iWarning;  // suppresses the start-up preference warning
    std::int32_t FirstRunUnderV10;    // one-shot: the next start shows the warning again
    std::int32_t DisplayPrompts;      // stamp and despeckle ask their questions
    std::int32_t RotationAngle;       // degrees, copy and move
    std::int32_t ShellAction;         // 0: the system's editor for the type; else the user picks
    std::int32_t BorderColor;         // element colour of outlines
    std::int32_t ScratchDirOption;    // 2: the scratch raster goes to ScratchDir
    char ScratchDir[kScratchDirSize];
    std::int32_t ModifyMode;          // AreaSetting of copy/move/delete/crop: 0 fence, 1 block, 2 whole raster
    std::int32_t HybridMode;          // fence operations also edit the elements inside
    std::int32_t StampMode;           // AreaSetting: 0 fence, 1 block, 3 selection, 5 all over the raster
    std::int32_t DespeckleMode;       // AreaSetting: 0 fence, 1 block, 5 whole raster
    std::int32_t DeskewMode;          // 0 detect, 1 two points, 2 typed
    std::int32_t MaskMethod;          // 0: delete only adds a clip mask
    std::int32_t ClipMethod;          // 0: crop only sets the clip boundary
    std::int32_t ResizeMargins[4];    // pixels: bottom, top, left, right
    std::uint8_t CanvasColor[3];      // red, green, blue: canvas of rasters without a palette
    std::int32_t CanvasColorIndex;    // canvas of rasters with a palette
    char ResizeText1[kResizeTextSize];
    char ResizeText2[kResizeTextSize];
    double ScaleX;
    double ScaleY;
    std::int32_t ScratchWidth;        // pixels
    std::int32_t ScratchHeight;       // pixels
    std::int32_t DespeckleX;          // largest speck width, pixels
    std::int32_t DespeckleY;          // largest speck height, pixels
    double DeskewAngle;               // degrees
    double DeskewAngleSaved;          // degrees, the last detected angle
    std::int32_t DeskewCorner;        // 0 to 3
    std::int32_t ScaleLocked;         // ScaleX and ScaleY are kept equal
    std::int32_t LineWeight[kLineWeightCount];               // pen width in pixels per weight
    char LineStyle[kLineStyleCount][kLineStyleSize];         // "dash,gap,..." in pixels per style
    std::int32_t LineWeightSel;
    std::int32_t LineStyleSel;
    std::int32_t Interface;           // kept for the settings dialog's items
    double BrushSize;                 // pixels
    std::int32_t CanvasAuto;          // the canvas colour is chosen automatically
    std::int32_t StampView;
    std::int32_t HostIsV809;          // host version 08.09 or later
    std::int32_t HostIsV811;          // host version 08.11 or later
#ifdef PELMEND64
    std::int32_t HostIsV10;           // host release 10 or later
#endif
    char CommandWord[kCommandWordSize];
    char SettingsTopic[kSettingsTopicSize];
};

// The one settings record.
extern t_globals s__globals;

// The running editing command's index (1 copy, 2 move, 3 delete, 4 crop,
// 5 stamp, 6 deskew, 7 despeckle, 8 brush, 9 resize, 11 scratch attach,
// 12 scratch detach, 15 edit) and the number of its prompt in the resource
// file's prompt list.
extern std::int32_t CurrentCommand;
extern std::int32_t CurrentPrompt;

// Plug-in results: 0 success; this value reports a failure that has already
// been shown to the user.
constexpr int kReported = 32768;

// The product and application names the user sees.
constexpr const char* kProductName = "PelMender";
constexpr const char* kAppName = "PelMend";

// The application folder: drive and directory of the plug-in's program path,
// with backslashes, ending in one (set once at start-up).
extern "C" const char* pc_appFolder();
