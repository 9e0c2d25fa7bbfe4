// Base types of the host programming interface: wide and narrow text, points,
// matrices, command numbers, status codes and the opaque handles every family
// passes around. Every other host header includes this one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Wide text of the host: UTF-16 code units, as on the host's own platform.
typedef char16_t WChar;
typedef const WChar* WCharCP;
typedef WChar* WCharP;

namespace Bentley {

// Wide text (UTF-16). Converts from and to narrow text (UTF-8).
class WString : public std::u16string {
  public:
    WString() = default;
    WString(WCharCP text) : std::u16string(text ? text : u"") {}
    WString(const std::u16string& text) : std::u16string(text) {}
    // Narrow (UTF-8) text converted to wide text.
    explicit WString(const char* narrow);
    WCharCP GetWCharCP() const { return c_str(); }
    // The text as narrow (UTF-8) text.
    std::string GetUtf8() const;
    // Replaces the content by narrow (UTF-8) text.
    void AssignA(const char* narrow);
};

// Narrow text (UTF-8).
class AString : public std::string {
  public:
    AString() = default;
    AString(const char* text) : std::string(text ? text : "") {}
    AString(const std::string& text) : std::string(text) {}
    // Wide text converted to narrow text.
    explicit AString(WCharCP wide);
};

}  // namespace Bentley

using Bentley::AString;
using Bentley::WString;

// A host command number: 64 bits; the first byte names the application's
// command group.
typedef std::uint64_t CommandNumber;

// Host statuses: 0 is success; the negative values below are the host's
// failure reasons (`mdlErrno` holds the last one).
typedef int StatusInt;
enum HostStatus : int {
    MDLSUCCESS = 0,
    MDLERR_BADARG = -101,          // an argument is null, out of range or the wrong size
    MDLERR_NOSUCHFILE = -102,      // the file does not exist
    MDLERR_FILEREADONLY = -103,    // the file or the model cannot be written
    MDLERR_READFAILED = -104,      // the file could not be read
    MDLERR_WRITEFAILED = -105,     // the file could not be written
    MDLERR_DISKFULL = -106,        // no space left on the device
    MDLERR_BADRASTER = -107,       // not an attachment of this session, or its file is closed
    MDLERR_BADCOLORMODE = -108,    // a colour mode the raster cannot deliver or take
    MDLERR_NOFENCE = -109,         // no fence is defined
    MDLERR_BADELEMENT = -110,      // an element of the wrong type
    MDLERR_NOMORE = -111,          // no such entry (clip mask index, string list member)
    MDLERR_NODESIGN = -112,        // no design file is open
    MDLERR_INSFMEMORY = -116,      // not enough memory
    MDLERR_CANNOTWRITEFORMAT = -119,  // the host cannot write files of this type
};

// The host's current error number: set by every failing call to its status.
extern "C" int mdlErrno;

struct DPoint3d {
    double x, y, z;
};
struct DPoint2d {
    double x, y;
};
// An integer point: a block's size in pixels (x width, y height).
struct Point2d {
    int x, y;
};
// A box in design coordinates: `low` its smallest, `high` its largest x, y, z.
struct DRange3d {
    DPoint3d low, high;
};
// A rotation matrix; form3d[row][column]; a point p is rotated to M·p.
struct RotMatrix {
    double form3d[3][3];
};
// A transformation: the rotation and scale part in columns 0 to 2, the
// translation in column 3.
struct Transform {
    double form3d[3][4];
};

// Opaque handles.
typedef struct HostModelRef* DgnModelRefP;
typedef struct HostRaster* DgnRasterP;
typedef struct HostTransient* TransDescrP;
typedef int RscFileHandle;
// Position of an element in its model (0 is the first element).
typedef std::uint64_t ElementFilePos;

// Memory the host allocates for a caller (stroked points, rotated blocks,
// selections) is released with this.
extern "C" void dlmSystem_mdlFree(void* memory);
