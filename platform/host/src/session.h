// Inner state of the simulated host: one session per process.
#pragma once

#include <host/mdl.h>
#include <host/simulator.h>
#include <imagefile/imagefile.h>

#include <nlohmann/json.hpp>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Polygon = std::vector<DPoint3d>;

// An element of a model in compact form: its fields, vertices and components.
struct Elem : MSElementBase {
    Polygon points;
    std::vector<Elem> components;
    bool deleted = false;  // removed; positions of the others stay
};

// A level of the design: its symbology for elements "by level" and for views
// that show level symbology.
struct Level {
    std::string name;
    std::uint32_t color = 0, weight = 0;
    std::int32_t style = 0;
};
// A custom line style: dash and gap lengths in design units, alternately.
struct LineStyleDef {
    std::string name;
    std::vector<double> dashes;
};

// What identifies the content of a file on disk: a file replaced or written
// by another program shows a different stamp.
struct FileStamp {
    unsigned long long device = 0, inode = 0;
    long long size = -1, modifiedNs = 0;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};
FileStamp stampOf(const std::string& path);  // size -1 when the file cannot be seen

struct HostRaster {
    std::string file;            // full path
    std::string designName;      // the name the design file gives (relative to the design)
    DgnModelRefP model = nullptr;
    bool attached = false;
    bool fileOpen = true;
    bool openReadOnly = false;   // opened with mode 1
    bool loaded = false;         // `image` holds the file's pixels
    std::string loadError;       // why the file could not be read
    int loadStatus = MDLERR_READFAILED;  // the status calls on the unread file answer
    imagefile::Image image;
    FileStamp stamp;             // of the file when `image` was read or last written
    int colorMode = 0, compression = RASTERCOMP_NONE, fileFormat = RASTERFILE_TIFF;
    MSRasterGeoReferenceInfo geo{};
    MSRasterRenderingInfo render{};
    MSRasterExtendedInfo ext{};
    std::vector<Polygon> masks;
    Polygon boundary;            // empty: none
};

struct HostModelRef {
    std::string name;
    bool readOnly = false;
    std::vector<HostRaster*> rasters;  // attachment order
    std::vector<Elem> elements;
    std::vector<std::string> references;   // names of the models it references
    DgnRasterCollection collection;
};

struct HostTransient {
    std::vector<Elem> elements;
    int viewMask = 0xff;
};

struct View {
    bool open = false;
    DPoint3d origin{0, 0, 0};   // lower-left corner in view axes, design coordinates
    double extentX = 100, extentY = 100;
    double rotation = 0;        // degrees, view axes turned from design axes
    bool fill = true;
    bool levelSymbology = false;
    std::vector<std::uint32_t> levelsOff;   // levels not displayed
};

// What an undo step puts back.
struct RasterSnapshot {
    MSRasterGeoReferenceInfo geo;
    MSRasterRenderingInfo render;
    MSRasterExtendedInfo ext;
    std::vector<Polygon> masks;
    Polygon boundary;
    bool pixelsSaved = false;
    std::string file;
    std::vector<std::uint8_t> fileBytes;
    bool fileExisted = false;
    std::size_t pixelHash = 0;   // of the pixels those bytes hold
};
struct UndoStep {
    std::map<HostRaster*, RasterSnapshot> rasters;
    std::map<HostModelRef*, std::vector<HostRaster*>> attachments;
    std::map<HostModelRef*, std::vector<Elem>> elements;
    std::map<HostRaster*, bool> attachedFlags;
    bool empty() const { return rasters.empty() && attachments.empty() && elements.empty(); }
};

struct ResourceFile {
    std::string path;
    nlohmann::json data;
};

struct App {
    std::string name;      // as given to mdl load, lower case
    std::string taskId;    // upper case
    std::u16string taskIdW;
    std::string path;      // the library
    void* handle = nullptr;
    RscFileHandle ownResource = 0;
    std::vector<std::pair<std::vector<std::string>, CommandNumber>> keyins;  // words, number
    std::map<CommandNumber, CmdHandler> handlers;
    CommandNumber lastCommand = 0;  // the command number it ran last (its tool's tool settings)
    UnloadProgramFunc unload = nullptr;
    NewDesignFileFunc newDesign = nullptr;
};

struct ToolState {
    bool active = false;  // an application command runs (else: the default command)
    App* app = nullptr;
    StateFunc_DataPoint dataPoint = nullptr;
    StateFunc_Reset reset = nullptr;
    StateFunc_Dynamics dynamics = nullptr;
    StateFunc_CommandCleanup cleanup = nullptr;
    FenceFunc_Content fenceContent = nullptr;
    int commandId = 0, promptId = 0;
};

struct Session {
    VersionNumber version{10, 17, 0, 0};
    std::map<std::string, std::string> cfg;
    std::ostream* echo = nullptr;
    std::function<std::string(const std::string&)> asker;
    std::vector<hostsim::Record> records;
    std::deque<std::string> answers;       // "3", "yes", ... for boxes
    std::deque<std::string> fileAnswers;   // names or "cancel" for file dialogs
    std::deque<std::string> colorAnswers;  // "R,G,B" or "cancel" for the colour chooser
    std::deque<std::string> programAnswers;  // command lines or "cancel" for the program-choice dialog
    std::string pendingError;              // makes the running key-in fail
    hostsim::Faults faults;
    std::vector<hostsim::BlockWrite> blockWrites;
    std::vector<std::string> appPath;

    std::map<RscFileHandle, ResourceFile> resources;
    RscFileHandle nextResource = 1;
    std::vector<std::unique_ptr<App>> apps;
    std::vector<App*> callers;             // applications the host is calling, innermost last
    std::deque<std::pair<App*, std::pair<CommandNumber, std::u16string>>> queuedCommands;
    std::deque<std::string> queuedKeyins;

    bool designOpen = false;
    std::string designFile;
    nlohmann::json designExtra;            // design members the host does not interpret
    std::vector<std::unique_ptr<HostModelRef>> models;
    std::size_t activeModel = 0;
    std::vector<std::unique_ptr<HostRaster>> rasters;   // every handle of the session
    std::array<View, 8> views;
    Polygon fence;                         // a circular fence: its outline for tests and drawing
    bool fenceCircle = false;
    DPoint3d fenceCentre{0, 0, 0};
    double fenceRadius = 0;
    int fenceView = 1;
    TerminalControlBlock tcb{0, 1, 1};
    std::vector<std::unique_ptr<HostTransient>> transients;
    std::vector<Elem> displayed;           // elements shown by mdlElement_display since the last view update

    std::vector<UndoStep> undo;
    bool groupOpen = false;

    ToolState tool;
    std::vector<std::pair<ElementFilePos, HostModelRef*>> selection;
    std::array<std::array<std::uint8_t, 3>, 256> colorTable{};
    std::map<std::uint32_t, Level> levels;
    std::map<std::int32_t, LineStyleDef> lineStyles;
    ElementFilePos currentElement = 0;
    DgnModelRefP currentModel = nullptr;
    DPoint3d cursor{0, 0, 0};
    int cursorView = 1;
    bool rasterServices = false;
};

Session& S();

// Helpers shared by the host's source files.
std::string narrowOf(WCharCP text);
std::u16string wideOf(const std::string& text);
std::string toLower(std::string s);
std::string normalizePath(const std::string& path);   // '\' to '/'
int fail(int status);                                 // sets mdlErrno, returns status
void record(hostsim::Record r);                       // records and echoes
void hostNotice(const std::string& text);             // a "host" record
App* currentApp();
void appFailed(App* app, const char* what);
// Runs an application function with `app` as the calling application. An
// exception that leaves the application is reported and fails the key-in.
template <class F> void callApp(App* app, F&& f) {
    S().callers.push_back(app);
    try {
        f();
    } catch (const std::exception& e) {
        appFailed(app, e.what());
    } catch (...) {
        appFailed(app, "unknown exception");
    }
    S().callers.pop_back();
}

// The firewall of the host's C entry points: nothing leaves them as an exception.
template <class F> int firewall(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return fail(MDLERR_INSFMEMORY);
    } catch (const std::exception& e) {
        hostNotice(e.what());
        return fail(MDLERR_BADARG);
    }
}

// Undo recording: call before changing; with no open group the change is its own step.
class ChangeScope {
  public:
    explicit ChangeScope(unsigned updateFlags = RASTER_UPDATE_UNDO);
    ~ChangeScope();
    void rasterSettings(HostRaster* r);
    void rasterPixels(HostRaster* r);
    // What the step holds of `r` (null when nothing, or not recorded).
    const RasterSnapshot* snapshotOf(HostRaster* r) const;
    void attachments(HostModelRef* m);
    void elements(HostModelRef* m);

  private:
    UndoStep* step_ = nullptr;
    bool own_ = false;
};
void undoLast();

// Adds the thread's processor time over its life to `slot` (hostsim::timings()).
class PhaseTimer {
  public:
    explicit PhaseTimer(double& slot) : slot_(slot), start_(threadSeconds()) {}
    ~PhaseTimer() { slot_ += threadSeconds() - start_; }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;
    static double threadSeconds();

  private:
    double& slot_;
    double start_;
};

// Rasters.
HostRaster* rasterOf(DgnRasterP raster);   // null when not a live handle
bool rasterFileReadOnly(const HostRaster& r);
void loadRasterFile(HostRaster& r);        // (re)reads the file; sets loaded / loadError
void setDefaultDisplay(HostRaster& r);
int colorModeOf(const imagefile::Image& img);
int writeImageFile(const std::string& path, const imagefile::Image& img);  // status
std::size_t pixelHash(const imagefile::Image& img);
bool readFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes);
int writeFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);  // atomic; status
// Reloads a raster whose file another program changed since the host read or
// wrote it, with a notice. Returns 0, or the status of a failed reload.
int refreshIfChanged(HostRaster& r);
int fileTypeCode(imagefile::FileType t);
bool pointInPolygon(const Polygon& poly, double x, double y);
void designToPixel(const HostRaster& r, double dx, double dy, double* px, double* py);
void pixelToDesign(const HostRaster& r, double px, double py, double* dx, double* dy);

// Design files.
std::string loadDesignJson(const std::string& path);
std::string saveDesignJson(const std::string& path);
nlohmann::json polygonToJson(const Polygon& p);

// Elements (element.cpp, geometry.cpp, expand.cpp, glyphs.cpp).
HostModelRef* modelOf(DgnModelRefP model);   // null: the active model; null when not a model of the session
void defaultColorTableOf(std::array<std::array<std::uint8_t, 3>, 256>& table);
// Key-in words: a finite number; a point "X,Y" or "X,Y,Z" (z 0 when left out).
bool keyinNumber(const std::string& s, double* v);
bool keyinPoint(const std::string& s, DPoint3d* p);

Elem elemOf(const MSElement& el);
void elemToMs(const Elem& e, MSElement* el);
int descrOfPolygon(MSElementDescr** out, const Polygon& p);  // a shape's descriptor
// A circle stroked so that no chord is farther than `tolerance` from it; empty when that needs too many points.
Polygon strokeCircle(const DPoint3d& centre, double radius, double tolerance);
void setCircleFence(const DPoint3d& centre, double radius, int view);
bool displayedColor(const HostRaster& r, int px, int py, std::uint8_t rgb[3]);
void elementColorRgb(std::uint32_t color, int rgb[3]);
